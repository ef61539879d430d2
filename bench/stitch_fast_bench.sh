#!/bin/bash
# Fast-stitch benchmark on the reference queue: the segment engine, the
# single-pass engine (--fast), --fast's own ffmpeg commands replayed by a plain
# shell script (its floor), and melt when it is installed. Wall time, CPU time
# (user+sys of the whole tree) and peak memory (the largest process of the
# tree) for each; then the peak memory of --fast on a 200-entry queue.
#
#   bench/stitch_fast_bench.sh path/to/quiltwick-render [work-dir]
#
# Prints figures only; it never fails on a time. REPEAT=n repeats the timing.
set -euo pipefail

render=$(readlink -f "$1")
work=$(readlink -m "${2:-${TMPDIR:-/tmp}/quiltwick-stitch-fast-bench}")
repeat=${REPEAT:-1}
ffmpeg_bin=$(command -v ffmpeg)
ffprobe_bin=$(command -v ffprobe)
rm -rf "$work"
mkdir -p "$work/media" "$work/tmp" "$work/rec" "$work/wrap"
ff() { "$ffmpeg_bin" -hide_banner -loglevel error -y "$@"; }
source "$(dirname "$(readlink -f "$0")")/stitch_reference_queue.sh"
source "$(dirname "$(readlink -f "$0")")/recorded_commands.sh"

# wall s, cpu s, peak kB of the largest process in the tree
measure() {
  python3 - "$@" <<'PY'
import resource, subprocess, sys, time
t = time.time()
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
wall = time.time() - t
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.3f %.3f %d" % (wall, r.ru_utime + r.ru_stime, r.ru_maxrss))
PY
}

echo "== recording --fast's commands"
TMPDIR="$work/tmp" record_run "$render" --fast "$m/reference.quiltwick" "$work/recorded.mp4"
write_replay "$work/replay.sh"

# melt on the same clips, in the same order with the same cross-fades (no text, no fades).
have_melt=0
if command -v melt > /dev/null; then
  have_melt=1
  cat > "$work/portrait30" <<'EOF2'
description=portrait 30
frame_rate_num=30
frame_rate_den=1
width=1080
height=1920
progressive=1
sample_aspect_num=1
sample_aspect_den=1
display_aspect_num=9
display_aspect_den=16
colorspace=709
EOF2
  melt_cmd=(melt -silent -profile "$work/portrait30"
    "$m/v1.mp4" "$m/v2_720p25.mp4" -mix 30 -mixer luma -mixer mix:-1
    "$m/photo.jpg" out=119 "$m/v3_silent.mp4" "$m/poster.png" out=89 -mix 30 -mixer luma -mixer mix:-1
    "$m/v4.mp4"
    -consumer "avformat:$work/melt.mp4" vcodec=libx264 vprofile=main pix_fmt=yuv420p acodec=aac ar=48000 ac=2
    real_time=-2 threads=0)
fi

# One small script per contender, so that each is measured as one process tree.
q=$(printf %q "$m/reference.quiltwick")
printf '#!/bin/sh\nrm -rf %q/*; TMPDIR=%q %q %s %q\n' "$work/tmp" "$work/tmp" "$render" "$q" "$work/seg.mp4" > "$work/run_segments"
printf '#!/bin/sh\nrm -rf %q/*; TMPDIR=%q %q --fast %s %q\n' "$work/tmp" "$work/tmp" "$render" "$q" "$work/fast.mp4" > "$work/run_fast"
printf '#!/bin/sh\nrm -rf %q/*; TMPDIR=%q %q\n' "$work/tmp" "$work/tmp" "$work/replay.sh" > "$work/run_replay"
[ "$have_melt" = 1 ] && { printf '#!/bin/sh\n'; printf '%q ' "${melt_cmd[@]}"; echo; } > "$work/run_melt"
chmod +x "$work"/run_*

declare -A wall cpu peak
names=(segments fast replay)
[ "$have_melt" = 1 ] && names+=(melt)
for n in "${names[@]}"; do wall[$n]=0; cpu[$n]=0; peak[$n]=0; done
for i in $(seq "$repeat"); do
  order=("${names[@]}")
  [ $((i % 2)) -eq 0 ] && order=($(printf '%s\n' "${names[@]}" | tac))
  for n in "${order[@]}"; do
    read -r w c p <<< "$(measure "$work/run_$n")"
    printf "run %d: %-9s %7.2f s wall %7.2f s cpu %8d kB peak\n" "$i" "$n" "$w" "$c" "$p"
    wall[$n]=$(echo "${wall[$n]} + $w" | bc -l); cpu[$n]=$(echo "${cpu[$n]} + $c" | bc -l)
    [ "$p" -gt "${peak[$n]}" ] && peak[$n]=$p
  done
done
echo "== means over $repeat run(s)"
for n in "${names[@]}"; do
  printf "%-9s %7.2f s wall %7.2f s cpu %8d kB peak\n" "$n" "$(echo "${wall[$n]} / $repeat" | bc -l)" \
    "$(echo "${cpu[$n]} / $repeat" | bc -l)" "${peak[$n]}"
done
printf "fast / segments (wall): %.3f  (target <= 0.6)\n" "$(echo "${wall[fast]} / ${wall[segments]}" | bc -l)"
printf "fast / segments (cpu):  %.3f\n" "$(echo "${cpu[fast]} / ${cpu[segments]}" | bc -l)"
printf "fast / replay (wall):   %.3f  (target <= 1.03)\n" "$(echo "${wall[fast]} / ${wall[replay]}" | bc -l)"
if [ "$have_melt" = 1 ]; then
  printf "fast / melt (wall):     %.3f  (target <= 0.9)\n" "$(echo "${wall[fast]} / ${wall[melt]}" | bc -l)"
else
  echo "melt: not installed, skipped (Debian package melt)"
fi
echo "   (wall ratios are only meaningful on an otherwise idle machine: uptime says $(uptime | sed 's/.*load/load/'))"

echo "== SSIM of --fast against the segment engine"
ffmpeg -hide_banner -i "$work/fast.mp4" -i "$work/seg.mp4" -lavfi "[0:v][1:v]ssim=stats_file=$work/ssim.log" -f null - 2>&1 |
  grep -o 'All:[0-9.]*' | sed 's/^/   overall /'
awk '{for(i=1;i<=NF;i++) if($i ~ /^All:/){split($i,a,":"); s+=a[2]; n++; if(min==""||a[2]<min)min=a[2]}}
     END{printf "   mean %.4f, min %.4f over %d frames (same frame index, no re-alignment)\n", s/n, min, n}' "$work/ssim.log"
for f in seg fast; do
  printf "   %-4s length %s s\n" "$f" "$("$ffprobe_bin" -v error -select_streams v:0 -show_entries stream=duration -of csv=p=0 "$work/$f.mp4")"
done

if [ -z "${SKIP_LONG:-}" ]; then
  echo "== --fast on a 200-entry queue (100 clips of 0.4 s, 100 stills of 0.4 s, a cross-fade every tenth)"
  ff -i "$m/v1.mp4" -t 0.4 -c:v libx264 -c:a aac "$m/short.mp4"
  python3 - "$m" > "$m/long_queue.quiltwick" <<'PY'
import json, sys
items = []
for i in range(100):
    items.append({"type": "video", "path": "short.mp4", "duration": 0.4})
    if i % 10 == 0:
        items.append({"type": "transition", "transition_type": "cross_fade", "duration": 0.2})
    items.append({"type": "image", "path": "photo.jpg" if i % 2 else "poster.png", "duration": 0.4})
print(json.dumps({"version": "1.0.0", "orientation": "portrait", "frame_rate": 30, "media_items": items}))
PY
  read -r w c p <<< "$(measure env TMPDIR="$work/tmp" "$render" --fast "$m/long_queue.quiltwick" "$work/long.mp4")"
  printf "200 entries: %.1f s wall, %.1f s cpu, peak %d kB (largest process)\n" "$w" "$c" "$p"
fi
rm -rf "$work/tmp"/*
