# Recording the ffmpeg and ffprobe commands of one quiltwick-render run, and
# replaying them from a plain shell script: the floor the stitch benchmarks
# compare against. Sourced; needs $work (it writes $work/rec and $work/wrap),
# $ffmpeg_bin and $ffprobe_bin.

# record_run command... : runs the command once with recording wrappers first
# on PATH; each ffmpeg/ffprobe call leaves its arguments (and any join list it
# reads) in $work/rec.
record_run() {
  mkdir -p "$work/rec" "$work/wrap"
  local tool real
  for tool in ffmpeg ffprobe; do
    real=$ffmpeg_bin; [ "$tool" = ffprobe ] && real=$ffprobe_bin
    cat > "$work/wrap/$tool" <<EOF
#!/bin/bash
n=\$(ls "$work/rec" | grep -c '\.args\$' || true)
f="$work/rec/\$(printf %03d "\$n").args"
printf '%s\0' "$real" "\$@" > "\$f"
prev=""
for a in "\$@"; do
  if [ "\$prev" = "-i" ] && [[ "\$a" == *stitch_list_*.txt ]]; then cp "\$a" "\$f.list"; echo "\$a" > "\$f.listpath"; fi
  prev=\$a
done
exec "$real" "\$@"
EOF
    chmod +x "$work/wrap/$tool"
  done
  PATH="$work/wrap:$PATH" "$@" > /dev/null
}

# write_replay script : the recorded commands as a shell script, one after
# another, each join list written back before the command that reads it.
write_replay() {
  python3 - "$work" > "$1" <<'PY'
import os, shlex, sys
work = sys.argv[1]
rec = os.path.join(work, "rec")
print("#!/bin/sh\nset -e")
for name in sorted(f for f in os.listdir(rec) if f.endswith(".args")):
    path = os.path.join(rec, name)
    args = open(path, "rb").read().decode().split("\0")[:-1]
    if os.path.exists(path + ".list"):
        list_path = open(path + ".listpath").read().strip()
        print("cat > %s <<'LIST'\n%sLIST" % (shlex.quote(list_path), open(path + ".list").read()))
    # The output beside the target has a unique name per run: write to a fixed one.
    if "/." in args[-1] and args[-1].endswith(".mp4"):
        args[-1] = os.path.join(work, "replay.mp4")
    print(" ".join(shlex.quote(a) for a in args) + " > /dev/null 2>&1 < /dev/null")
PY
  chmod +x "$1"
  echo "   $(grep -c '^/' "$1") commands in $1"
}
