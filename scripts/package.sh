#!/usr/bin/env bash
# Builds the Debian package quiltwick_<version>_<arch>.deb (and its -dbgsym
# package with the debug symbols) in Release, from the project's version in
# CMakeLists.txt. Installs what the package build needs when it is missing.
#
#   scripts/package.sh [--output DIR] [--build-dir DIR]
#
# --output     where the .deb files go (default: the checkout's top folder)
# --build-dir  where the source copy and the build live (default: build-package)
#
# The build runs in a copy of the checkout (tracked and untracked files, not
# ignored ones) with packaging/debian as its debian/ folder and a changelog
# written for the version; dpkg-buildpackage writes next to that copy.
# Compiles through ccache when it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
output="$top"
build_root="$top/build-package"
while [ $# -gt 0 ]; do
  case "$1" in
    --output) output=$2; shift 2 ;;
    --build-dir) build_root=$2; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "package.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
done
mkdir -p "$output" "$build_root"
output=$(cd "$output" && pwd)
build_root=$(cd "$build_root" && pwd)
start=$(date +%s)

version=$(sed -n 's/^project(Quiltwick VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
if [ -z "$version" ]; then
  echo "package.sh: no 'project(Quiltwick VERSION x.y.z' line in CMakeLists.txt" >&2
  exit 1
fi

# What the build needs: the packaging tools and the control file's Build-Depends
# (debhelper-compat comes with debhelper).
needed=(dpkg-dev debhelper)
while read -r dep; do
  [ -n "$dep" ] && [ "$dep" != debhelper-compat ] && needed+=("$dep")
done < <(sed -n '/^Build-Depends:/,/^[A-Z]/{/^ /p}' packaging/debian/control |
         sed 's/[[(<].*//; s/|.*//; s/,//; s/^ *//; s/ *$//')
missing=()
for p in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The source copy, with the debian/ folder and a changelog for this version
# (dated by the last commit, so that a rebuild of the same commit is the same).
stage="$build_root/quiltwick-$version"
rm -rf "$stage"
mkdir -p "$stage"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar -c --null -T - -f - | tar -x -C "$stage"
  date=$(git log -1 --format=%cD 2>/dev/null || date -R)
else
  tar -c --exclude='./build*' --exclude='./*.deb' -f - . | tar -x -C "$stage"
  date=$(date -R)
fi
rm -rf "$stage/debian"
cp -r packaging/debian "$stage/debian"
maintainer=$(sed -n 's/^Maintainer: //p' packaging/debian/control)
cat > "$stage/debian/changelog" <<EOF
quiltwick ($version) unstable; urgency=medium

  * Quiltwick $version.

 -- $maintainer  $date
EOF

# ccache keeps its cache where it always does (debhelper sets HOME to a folder
# of its own) and hashes paths relative to the copy, so that another checkout
# reuses the objects.
if command -v ccache >/dev/null 2>&1; then
  export QUILTWICK_CCACHE
  QUILTWICK_CCACHE=$(command -v ccache)
  export CCACHE_DIR="${CCACHE_DIR:-$(ccache -k cache_dir)}"
  export CCACHE_BASEDIR="$stage"
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
fi

arch=$(dpkg-architecture -qDEB_HOST_ARCH)
rm -f "$build_root"/quiltwick*_"$version"_"$arch".{deb,ddeb,buildinfo,changes}
log="$build_root/package.log"
echo "Building quiltwick $version for $arch (log: $log)"
if ! (cd "$stage" && dpkg-buildpackage -b --no-sign -Jauto) >"$log" 2>&1; then
  tail -n 60 "$log" >&2
  echo "package.sh: the package build failed; the whole log is $log" >&2
  exit 1
fi

debs=("quiltwick_${version}_${arch}.deb" "quiltwick-dbgsym_${version}_${arch}.deb")
for deb in "${debs[@]}"; do
  [ -f "$build_root/$deb" ] || continue
  [ "$build_root" = "$output" ] || cp "$build_root/$deb" "$output/"
  echo "$output/$deb"
done
echo "Built in $(($(date +%s) - start)) s. Install with: sudo apt install $output/${debs[0]}"
