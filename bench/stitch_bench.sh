#!/bin/bash
# Stitch benchmark: quiltwick-render on a reference queue against the floor, a
# plain shell script that runs the very same ffmpeg and ffprobe commands one
# after another (recorded from a run through recording wrappers on PATH). Then
# the renderer's own peak memory (not its children's) for short and long clips.
#
#   bench/stitch_bench.sh path/to/quiltwick-render [work-dir]
#
# Prints figures only; it never fails on a time. REPEAT=n repeats the timing.
set -euo pipefail

render=$(readlink -f "$1")
work=$(readlink -m "${2:-${TMPDIR:-/tmp}/quiltwick-stitch-bench}")
repeat=${REPEAT:-1}
ffmpeg_bin=$(command -v ffmpeg)
ffprobe_bin=$(command -v ffprobe)
rm -rf "$work"
mkdir -p "$work/media" "$work/tmp" "$work/rec" "$work/wrap"
ff() { "$ffmpeg_bin" -hide_banner -loglevel error -y "$@"; }

source "$(dirname "$(readlink -f "$0")")/stitch_reference_queue.sh"
source "$(dirname "$(readlink -f "$0")")/recorded_commands.sh"

echo "== recording the commands of one run"
TMPDIR="$work/tmp" record_run "$render" "$m/reference.quiltwick" "$work/recorded.mp4"
write_replay "$work/floor.sh"

# Wall-clock and CPU (user+sys of the whole process tree) per run; the order
# alternates so that a change of machine load does not favour one side.
TIMEFORMAT='%R %U %S'
timed() {  # command... -> "wall cpu"
  local t
  t=$( { time "$@" > /dev/null 2>&1; } 2>&1 )
  echo "$t" | awk '{printf "%.3f %.3f", $1, $2 + $3}'
}
run_floor() { rm -rf "$work/tmp"/*; TMPDIR="$work/tmp" "$work/floor.sh"; }
run_render() { rm -rf "$work/tmp"/*; TMPDIR="$work/tmp" "$render" "$m/reference.quiltwick" "$work/out.mp4"; }
fw=0; fc=0; rw=0; rc=0
for i in $(seq "$repeat"); do
  if [ $((i % 2)) -eq 1 ]; then f=$(timed run_floor); r=$(timed run_render)
  else r=$(timed run_render); f=$(timed run_floor); fi
  read -r a b <<< "$f"; read -r c d <<< "$r"
  printf "run %d: floor %.2f s wall, %.2f s cpu; quiltwick-render %.2f s wall, %.2f s cpu\n" "$i" "$a" "$b" "$c" "$d"
  fw=$(echo "$fw + $a" | bc -l); fc=$(echo "$fc + $b" | bc -l)
  rw=$(echo "$rw + $c" | bc -l); rc=$(echo "$rc + $d" | bc -l)
done
printf "floor (shell script, same commands): %.2f s wall, %.2f s cpu\n" "$(echo "$fw / $repeat" | bc -l)" "$(echo "$fc / $repeat" | bc -l)"
printf "quiltwick-render:                    %.2f s wall, %.2f s cpu\n" "$(echo "$rw / $repeat" | bc -l)" "$(echo "$rc / $repeat" | bc -l)"
printf "ratio (wall):                        %.3f\n" "$(echo "$rw / $fw" | bc -l)"
printf "ratio (cpu):                         %.3f\n" "$(echo "$rc / $fc" | bc -l)"
echo "   (the wall ratio is only meaningful on an otherwise idle machine: uptime says $(uptime | sed 's/.*load/load/'))"

echo "== quiltwick-render's own peak memory (VmHWM) and own CPU time, children not counted"
own_stats() {  # project -> "peak_kB cpu_s"
  TMPDIR="$work/tmp" "$render" "$1" "$work/mem.mp4" > /dev/null &
  local pid=$! peak=0 ticks=0 v t
  while kill -0 "$pid" 2> /dev/null; do
    v=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status" 2> /dev/null || true)
    t=$(awk '{print $14 + $15}' "/proc/$pid/stat" 2> /dev/null || true)
    [ -n "$v" ] && peak=$v
    [ -n "$t" ] && ticks=$t
    sleep 0.1
  done
  wait "$pid"
  echo "$peak $(echo "$ticks / $(getconf CLK_TCK)" | bc -l)"
}
ff -f lavfi -i "testsrc=size=320x240:rate=30:duration=120" -f lavfi -i "sine=duration=120" \
   -c:v libx264 -preset ultrafast -c:a aac -shortest "$m/long.mp4"
ff -i "$m/long.mp4" -t 3 -c copy "$m/short.mp4"
for n in short long; do
  printf '{"orientation": "landscape", "frame_rate": 24, "media_items": [{"type": "video", "path": "%s.mp4"}]}' "$n" \
    > "$m/$n.quiltwick"
done
for n in short long reference; do
  read -r kb cpu <<< "$(own_stats "$m/$n.quiltwick")"
  case $n in short) label="3 s clip:       ";; long) label="120 s clip:     ";; *) label="reference queue:";; esac
  printf "%s peak %6d kB, own CPU %.2f s\n" "$label" "$kb" "$cpu"
done
rm -rf "$work/tmp"/*
