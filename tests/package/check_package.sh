#!/usr/bin/env bash
# The Debian package as users get it: scripts/package.sh builds it, then
#   - lintian finds no error and no warning (its whole report is printed);
#   - the AppStream metainfo and the desktop entry pass their validators, and
#     the desktop entry, the MIME type, the icons and the metainfo name each other;
#   - its files and their modes are the ones in expected_files.txt;
#   - its dependencies name no -dev package and each one is to be had (installed
#     or known to apt in a version that satisfies it), the shared libraries its
#     programs need come from packages it depends on, and an install on a bare
#     system (apt's simulation with nothing installed) pulls no -dev package;
#   - the programs from the unpacked tree run: quiltwick-render renders a small
#     two-picture project as the manual's example shows, the manual pages render
#     without a warning.
#
#   check_package.sh SOURCE_DIR WORK_DIR
set -uo pipefail
src=$(cd "$1" && pwd)
work=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
work=$(cd "$work" && pwd)

passed=0
failed=0
pass() { echo "PASS: $1"; passed=$((passed + 1)); }
fail() { echo "FAIL: $1"; failed=$((failed + 1)); }
check() {  # check NAME COMMAND...: passes when the command succeeds; its output is shown either way
  local name=$1
  shift
  if "$@"; then pass "$name"; else fail "$name"; fi
}

if ! "$src/scripts/package.sh" --build-dir "$work" --output "$work"; then
  echo "FAIL: scripts/package.sh"
  exit 1
fi
version=$(sed -n 's/^project(Quiltwick VERSION \([0-9][0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
deb="$work/quiltwick_${version}_${arch}.deb"
dbgsym="$work/quiltwick-dbgsym_${version}_${arch}.deb"
[ -f "$deb" ] || { echo "FAIL: no $deb"; exit 1; }
root="$work/root"
rm -rf "$root"
dpkg -x "$deb" "$root"

# ---------------------------------------------------------------- lint
echo "--- lintian"
check "lintian: no error or warning" lintian --fail-on error,warning --display-level ">=info" "$deb" "$dbgsym"
app_id=com.brindlemoor.quiltwick
metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
desktop="$root/usr/share/applications/$app_id.desktop"
mime="$root/usr/share/mime/packages/$app_id.xml"
echo "--- appstreamcli"
check "appstreamcli validate --pedantic" appstreamcli validate --pedantic --no-net "$metainfo"
echo "--- desktop-file-validate"
check "desktop-file-validate" desktop-file-validate "$desktop"

# The pieces of the desktop integration name each other.
key() { sed -n "s/^$1=//p" "$desktop"; }
mime_type=$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$mime")
mime_icon=$(sed -n 's/.*<icon name="\([^"]*\)".*/\1/p' "$mime")
[ "$(key MimeType)" = "$mime_type;" ] && pass "the desktop entry opens the MIME type ($mime_type)" ||
  fail "the desktop entry's MimeType '$(key MimeType)' is not the MIME type '$mime_type;'"
case "$(key Exec)" in
  '"/usr/bin/quiltwick" %f' | 'quiltwick %f' | '/usr/bin/quiltwick %f') pass "the desktop entry starts /usr/bin/quiltwick" ;;
  *) fail "the desktop entry's Exec '$(key Exec)' does not start /usr/bin/quiltwick" ;;
esac
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" &&
  pass "the metainfo launches the desktop entry" || fail "the metainfo's launchable is not $app_id.desktop"
grep -q "<release version=\"$version\" date=\"[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]\"" "$metainfo" &&
  pass "the metainfo's release is $version with a date" || fail "the metainfo has no dated release $version"
for icon in "apps/$(key Icon)" "mimetypes/$mime_icon"; do
  missing=""
  for size in 16 22 24 32 48 64 128 256; do
    f="$root/usr/share/icons/hicolor/${size}x${size}/$icon.png"
    [ "$(identify -format '%wx%h' "$f" 2>/dev/null)" = "${size}x${size}" ] || missing+=" ${size}x${size}"
  done
  [ -f "$root/usr/share/icons/hicolor/scalable/$icon.svg" ] || missing+=" scalable"
  [ -z "$missing" ] && pass "icon $icon at every size" || fail "icon $icon missing or of the wrong size at:$missing"
done

# ---------------------------------------------------------------- files
echo "--- files (dpkg-deb -c against expected_files.txt)"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $1, $6 }' | sort >"$work/files.txt"
if diff -u <(grep -v '^#' "$here/expected_files.txt" | sort) "$work/files.txt"; then
  pass "the package's files and modes"
else
  fail "the package's files differ from expected_files.txt (- expected, + packaged)"
fi

# ---------------------------------------------------------------- dependencies
echo "--- dependencies"
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "Depends: $depends"
echo "Recommends: $recommends"
dev=$(tr ',|' '\n\n' <<<"$depends, $recommends, $(dpkg-deb -f "$deb" Suggests)" | sed 's/(.*//; s/ //g' | grep -E -- '-dev(:|$)')
[ -z "$dev" ] && pass "no -dev package among the dependencies" || fail "-dev packages among the dependencies: $dev"

# One alternative "name (op version)" is to be had: installed in such a version,
# or apt's candidate is one; a virtual name, when a package that provides it is.
satisfiable() {
  local name op want have provider
  name=$(sed 's/[ (].*//' <<<"$1")
  op=$(sed -n 's/.*(\([<>=]*\) *\([^)]*\)).*/\1/p' <<<"$1")
  want=$(sed -n 's/.*(\([<>=]*\) *\([^)]*\)).*/\2/p' <<<"$1")
  for have in "$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null)" \
              "$(apt-cache policy "$name" 2>/dev/null | sed -n 's/^ *Candidate: //p' | grep -v '(none)')"; do
    [ -n "$have" ] || continue
    [ -z "$op" ] && return 0
    case $op in '>>') op=gt ;; '>=') op=ge ;; '=') op=eq ;; '<=') op=le ;; '<<') op=lt ;; esac
    dpkg --compare-versions "$have" "$op" "$want" && return 0
  done
  [ -z "$op" ] || return 1
  for provider in $(apt-cache showpkg "$name" 2>/dev/null | sed -n '/^Reverse Provides:/,$p' | awk 'NR > 1 { print $1 }'); do
    satisfiable "$provider" && return 0
  done
  return 1
}
unresolved=""
while IFS= read -r dep; do
  dep=$(sed 's/^ *//; s/ *$//' <<<"$dep")
  [ -n "$dep" ] || continue
  ok=""
  while IFS= read -r alt; do
    satisfiable "$(sed 's/^ *//' <<<"$alt")" && ok=1 && break
  done < <(tr '|' '\n' <<<"$dep")
  [ -n "$ok" ] || unresolved+=" [$dep]"
done < <(tr ',' '\n' <<<"$depends")
[ -z "$unresolved" ] && pass "every dependency resolves" || fail "dependencies that do not resolve:$unresolved"

# Each library a program links comes from a package named in Depends.
depend_names=" $(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*//; s/ //g' | tr '\n' ' ') "
unlisted=""
for program in "$root/usr/bin/quiltwick" "$root/usr/bin/quiltwick-render"; do
  for lib in $(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }'); do
    # "libx.so.1 => /path (address)", or the loader's "/path/ld-linux… (address)".
    path=$(ldd "$program" | awk -v lib="$lib" '$1 == lib { print $3 } $1 ~ "/" lib "$" { print $1 }' | head -n1)
    owner=$(dpkg-query -S "$path" 2>/dev/null | head -n1 | cut -d: -f1)
    [ -z "$owner" ] && owner=$(dpkg-query -S "$(readlink -f "$path")" 2>/dev/null | head -n1 | cut -d: -f1)
    # The owner by its name or by a virtual name it provides (libspdlog1.10-fmt9).
    covered=""
    for name in "$owner" $(dpkg-query -W -f='${Provides}' "$owner" 2>/dev/null | sed 's/([^)]*)//g; s/,/ /g'); do
      [[ -n "$name" && "$depend_names" == *" $name "* ]] && covered=1
    done
    [ -n "$covered" ] || unlisted+=" ${program##*/}:$lib(${owner:-not found})"
  done
done
[ -z "$unlisted" ] && pass "the programs' libraries come from their dependencies" ||
  fail "libraries not covered by Depends:$unlisted"

# What apt would install on a system with nothing installed yet, recommended
# packages included as apt installs them by default.
: >"$work/empty-status"
if apt-get install -s -o Dir::State::status="$work/empty-status" "$deb" >"$work/bare-install.txt" 2>&1; then
  pulled=$(awk '$1 == "Inst" { print $2 }' "$work/bare-install.txt")
  dev=$(grep -E -- '-dev(:|$)' <<<"$pulled")
  [ -z "$dev" ] && pass "an install on a bare system pulls $(wc -l <<<"$pulled") packages, none of them -dev" ||
    fail "an install on a bare system pulls -dev packages: $dev"
else
  cat "$work/bare-install.txt"
  fail "apt cannot install the package on a bare system"
fi

# ---------------------------------------------------------------- it runs
echo "--- the unpacked programs"
for page in quiltwick quiltwick-render; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] && pass "man $page renders" || fail "man $page: $warnings"
done
[ "$("$root/usr/bin/quiltwick-render" --version)" = "quiltwick-render $version" ] &&
  pass "quiltwick-render --version" || fail "quiltwick-render --version does not say $version"
# The manual's example, as man shows it, run in an empty folder with the
# unpacked programs first on PATH: two generated pictures rendered to a video.
example="$work/example"
rm -rf "$example"
mkdir -p "$example"
LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$root/usr/share/man/man1/quiltwick-render.1.gz" 2>/dev/null | col -b |
  sed -n '/^EXAMPLES/,/^SEE ALSO/p' | sed -n '/^[[:space:]]*mkdir/,/^[[:space:]]*quiltwick-render/p' >"$example/example.sh"
cat "$example/example.sh"
if (cd "$example" && HOME="$example" PATH="$root/usr/bin:$PATH" bash -e example.sh) >"$example/render.log" 2>&1; then
  video=$(find "$example" -name '*.mp4' | head -n1)
  length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$video")
  awk -v d="$length" 'BEGIN { exit !(d > 3.9 && d < 4.2) }' && pass "the manual's example renders two stills ($length s)" ||
    fail "the manual's example wrote a video of ${length:-no} s instead of 4 s"
else
  cat "$example/render.log"
  fail "the manual's example failed"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
