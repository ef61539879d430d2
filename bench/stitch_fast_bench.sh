#!/bin/bash
# Fast-stitch benchmark on the reference queue: the segment engine, the
# single-pass engine (--fast), --fast's own ffmpeg commands replayed by a plain
# shell script (its floor), melt when it is installed, and two yardsticks:
#  - onegraph: one hand-written ffmpeg command line for the same queue, one
#    filter graph with every still decoded and fitted once (written out below);
#  - reencode: --fast's own output picture encoded once more with the same
#    video encoder settings and no sound, the work every encoder has to pay.
# Wall time, CPU time (user+sys of the whole tree) and peak memory (the largest
# process of the tree) for each; the contenders run in turn, the order
# reversed every other round, and the ratios are medians of the rounds' own
# ratios. Then the peak memory of --fast on a 200-entry queue.
#
#   bench/stitch_fast_bench.sh path/to/quiltwick-render [work-dir]
#
# Prints figures only; it never fails on a time. REPEAT=n rounds (default 5);
# ONLY="fast onegraph reencode" runs just those contenders; SKIP_LONG=1 leaves
# out the 200-entry queue.
set -euo pipefail

render=$(readlink -f "$1")
work=$(readlink -m "${2:-${TMPDIR:-/tmp}/quiltwick-stitch-fast-bench}")
repeat=${REPEAT:-5}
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

# The yardsticks take --fast's own encoder settings from its recorded command:
# what follows the last -map up to the output file.
python3 - "$work" > "$work/encoding" <<'PY'
import os, sys
rec = os.path.join(sys.argv[1], "rec")
for name in sorted(f for f in os.listdir(rec) if f.endswith(".args")):
    args = open(os.path.join(rec, name), "rb").read().decode().split("\0")[:-1]
    if "-filter_complex" in args and "libx264" in args:
        last = max(i for i, a in enumerate(args) if a == "-map")
        print("\n".join(args[last + 2:-1]))
        break
PY
mapfile -t encoding < "$work/encoding"
[ "${#encoding[@]}" -gt 0 ] || { echo "no encoding command recorded" >&2; exit 1; }
# The video's settings alone: the sound's options and the file layout left out.
video_encoding=()
for ((i = 0; i < ${#encoding[@]}; i += 2)); do
  case "${encoding[i]}" in -c:a|-b:a|-ar|-ac|-movflags) ;; *) video_encoding+=("${encoding[i]}" "${encoding[i+1]}") ;; esac
done
echo "   encoder settings: ${encoding[*]}"

# onegraph: the reference queue as one would write it by hand in one filter
# graph: each clip fitted and padded into the portrait frame, the stills
# fitted once and repeated, the same fades (with their gamma ramps), the two
# cross-fades, the overlay text drawn once on the joined picture, and the
# soundtrack from 2 s with its fades, cut at the picture's end.
printf '%s' "Bench: 10:30, it's 50%" > "$work/overlay.txt"
fit="scale=1080:1920:force_original_aspect_ratio=decrease,pad=1080:1920:(ow-iw)/2:(oh-ih)/2,setsar=1,format=yuv420p"
cat > "$work/onegraph.txt" <<EOF2
[0:v]$fit,fps=30,fade=t=in:d=1,eq=eval=frame:gamma='if(lte(t,1),0.2+0.8*t,1)'[a];
[1:v]$fit,fps=30[b];
[2:v]$fit,loop=loop=119:size=1:start=0,setpts=N/30/TB[c];
[3:v]$fit,fps=30[d];
[4:v]transpose=1,$fit,loop=loop=89:size=1:start=0,setpts=N/30/TB[e];
[5:v]$fit,fps=30,fade=t=out:st=4.5:d=1.5,eq=eval=frame:gamma='if(gte(t,4.5),1-0.8*(t-4.5)/1.5,1)'[f];
[a][b]xfade=transition=fade:duration=1:offset=5[ab];
[d][e]xfade=transition=fade:duration=1:offset=5[de];
[ab][c][de][f]concat=n=4:v=1:a=0,drawtext=textfile=$work/overlay.txt:expansion=none:font=Sans:fontcolor=white:fontsize=48:box=1:boxcolor=black@0.5:boxborderw=10:x=(w-text_w)/2:y=h-text_h-60[vout];
[6:a]atrim=start=2,asetpts=PTS-STARTPTS,afade=t=in:d=2,afade=t=out:st=26:d=3,atrim=end=29[aout]
EOF2
onegraph_cmd=("$ffmpeg_bin" -y -nostdin -v error -i "$m/v1.mp4" -i "$m/v2_720p25.mp4" -framerate 30 -i "$m/photo.jpg" -i "$m/v3_silent.mp4"
  -framerate 30 -i "$m/poster.png" -i "$m/v4.mp4" -i "$m/track.mp3" -filter_complex_script "$work/onegraph.txt"
  -map "[vout]" -map "[aout]" "${encoding[@]}" "$work/onegraph.mp4")
# reencode: --fast's output picture (from its recording run) encoded once more.
reencode_cmd=("$ffmpeg_bin" -y -nostdin -v error -i "$work/recorded.mp4" -map 0:v:0 -an "${video_encoding[@]}"
  -movflags +faststart "$work/reencode.mp4")

# One small script per contender, so that each is measured as one process tree.
q=$(printf %q "$m/reference.quiltwick")
printf '#!/bin/sh\nrm -rf %q/*; TMPDIR=%q %q %s %q\n' "$work/tmp" "$work/tmp" "$render" "$q" "$work/seg.mp4" > "$work/run_segments"
printf '#!/bin/sh\nrm -rf %q/*; TMPDIR=%q %q --fast %s %q\n' "$work/tmp" "$work/tmp" "$render" "$q" "$work/fast.mp4" > "$work/run_fast"
printf '#!/bin/sh\nrm -rf %q/*; TMPDIR=%q %q\n' "$work/tmp" "$work/tmp" "$work/replay.sh" > "$work/run_replay"
[ "$have_melt" = 1 ] && { printf '#!/bin/sh\n'; printf '%q ' "${melt_cmd[@]}"; echo; } > "$work/run_melt"
{ printf '#!/bin/sh\n'; printf '%q ' "${onegraph_cmd[@]}"; echo; } > "$work/run_onegraph"
{ printf '#!/bin/sh\n'; printf '%q ' "${reencode_cmd[@]}"; echo; } > "$work/run_reencode"
chmod +x "$work"/run_*

names=(segments fast replay onegraph reencode)
[ "$have_melt" = 1 ] && names+=(melt)
if [ -n "${ONLY:-}" ]; then read -r -a names <<< "$ONLY"; fi
echo "== $repeat rounds of: ${names[*]} (load before: $(uptime | sed 's/.*load average: //'))"
: > "$work/runs"
for i in $(seq "$repeat"); do
  order=("${names[@]}")
  [ $((i % 2)) -eq 0 ] && order=($(printf '%s\n' "${names[@]}" | tac))
  for n in "${order[@]}"; do
    read -r w c p <<< "$(measure "$work/run_$n")"
    load=$(cut -d' ' -f1 /proc/loadavg)
    printf "run %d: %-9s %7.2f s wall %7.2f s cpu %8d kB peak  (load %s)\n" "$i" "$n" "$w" "$c" "$p" "$load"
    echo "$i $n $w $c $p $load" >> "$work/runs"
  done
done
python3 - "$work/runs" <<'PY'
import statistics, sys
runs = {}
loads = []
for line in open(sys.argv[1]):
    i, name, wall, cpu, peak, load = line.split()
    runs.setdefault(name, {})[int(i)] = (float(wall), float(cpu), int(peak))
    loads.append(float(load))
med = statistics.median
print("== medians over %d round(s)" % len(next(iter(runs.values()))))
for name, by_round in runs.items():
    v = list(by_round.values())
    print("%-9s %7.2f s wall %7.2f s cpu %8d kB peak (largest)" % (
        name, med(x[0] for x in v), med(x[1] for x in v), max(x[2] for x in v)))
def ratio(a, b, target, what=("wall", "cpu")):
    if a not in runs or b not in runs:
        return
    rounds = sorted(set(runs[a]) & set(runs[b]))
    for k, label in ((0, "wall"), (1, "cpu")):
        if label not in what:
            continue
        r = [runs[a][i][k] / runs[b][i][k] for i in rounds]
        print("%-22s %.3f  (rounds %.3f to %.3f%s)" % (
            "%s / %s (%s):" % (a, b, label), med(r), min(r), max(r),
            ", target <= %s" % target if target else ""))
ratio("fast", "onegraph", "1.0")
ratio("fast", "reencode", "1.3")
ratio("fast", "segments", "0.6")
ratio("fast", "replay", "1.03")
ratio("fast", "melt", "0.9", ("wall",))
print("   load average during the runs: %.2f to %.2f (1-minute figures after each run)" % (min(loads), max(loads)))
PY
[ "$have_melt" = 1 ] || echo "melt: not installed, skipped (Debian package melt)"
echo "   (wall ratios are only meaningful on an otherwise idle machine: uptime says $(uptime | sed 's/.*load/load/'))"

[ -f "$work/seg.mp4" ] || TMPDIR="$work/tmp" "$render" "$m/reference.quiltwick" "$work/seg.mp4" > /dev/null
[ -f "$work/fast.mp4" ] || cp "$work/recorded.mp4" "$work/fast.mp4"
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
