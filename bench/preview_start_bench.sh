#!/bin/bash
# The whole-video preview's start on the reference queue: makes the queue's
# media, then runs bench_preview_start on it (first_frame_ms, seek_ms, load).
#
#   bench/preview_start_bench.sh path/to/bench_preview_start [work-dir] [runs]
#
# Prints figures only; it never fails on a time.
set -euo pipefail
bench=$(readlink -f "$1")
work=$(readlink -m "${2:-${TMPDIR:-/tmp}/quiltwick-preview-bench}")
ffmpeg_bin=$(command -v ffmpeg)
rm -rf "$work"
mkdir -p "$work/media"
ff() { "$ffmpeg_bin" -hide_banner -loglevel error -y "$@"; }
source "$(dirname "$(readlink -f "$0")")/stitch_reference_queue.sh"
"$bench" "$m" "${3:-3}"
