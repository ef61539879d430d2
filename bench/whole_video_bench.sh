#!/bin/bash
# The whole-video preview played live by its controller (bench_whole_video):
# makes the reference queue, a flash-and-beep project, and the reference queue
# with its last clip trimmed (rendered once by the single-pass engine for the
# SSIM table), then runs the bench with the offscreen platform and a private
# sound server on a null sink (scripts/test-env.sh).
#
#   bench/whole_video_bench.sh path/to/bench_whole_video [work-dir] [runs] [parts]
#
# parts: a comma-separated choice of start, play, sync and ssim (default all).
# RENDER=path/to/quiltwick-render, by default the one of the bench's build tree.
# Prints figures only; it never fails on a time.
set -euo pipefail
here=$(dirname "$(readlink -f "$0")")
bench=$(readlink -f "$1")
work=$(readlink -m "${2:-${TMPDIR:-/tmp}/quiltwick-whole-video-bench}")
render=$(readlink -f "${RENDER:-$(dirname "$bench")/../src/app/quiltwick-render}")
ffmpeg_bin=$(command -v ffmpeg)
rm -rf "$work"
mkdir -p "$work/media"
ff() { "$ffmpeg_bin" -hide_banner -loglevel error -y "$@"; }
source "$here/stitch_reference_queue.sh"

# A/V offset: a black 4 s clip with a white flash (3 frames) and a 1 kHz beep
# (100 ms) both from 2.0 s, after a 1 s black still, so the join is crossed.
# The beep is computed sample by sample: a filter switched on by a time
# expression switches per block of samples (5.3 ms late here).
echo "== generating the flash-and-beep project"
ff -f lavfi -i "color=black:size=1280x720:rate=30:duration=4,drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='between(n,60,62)'" \
   -f lavfi -i "aevalsrc='if(between(t,2,2.1),0.5*sin(2*PI*1000*(t-2)),0)':s=48000:d=4" \
   -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$m/sync.mp4"
ff -f lavfi -i "color=black:size=1280x720" -frames:v 1 "$m/black.png"
cat > "$m/sync.quiltwick" <<'JSON'
{
    "version": "1.0.0",
    "orientation": "landscape",
    "frame_rate": 30,
    "text": "",
    "media_items": [
        {"duration": 1.0, "path": "black.png", "rotation": 0, "type": "image"},
        {"duration": 4.0, "frame_rate": 30, "path": "sync.mp4", "type": "video"}
    ]
}
JSON

# SSIM: the reference queue with its last clip trimmed between two of its
# frames, rendered by the single-pass engine.
sed 's/"path": "v4.mp4", "type": "video"}/"path": "v4.mp4", "trim_start": 1.35, "type": "video"}/' \
  "$m/reference.quiltwick" > "$m/ssim.quiltwick"
grep -q trim_start "$m/ssim.quiltwick"
echo "== rendering the SSIM reference with quiltwick-render --fast"
"$render" --fast "$m/ssim.quiltwick" "$m/ssim.mp4" >/dev/null

source "$here/../scripts/test-env.sh"
echo "== bench_whole_video"
"$bench" "$m" "${3:-2}" "${4:-start,play,sync,ssim}"
