#!/bin/sh
# Makes a small example project for quiltwick-render: tiny media generated with
# ffmpeg and a project file that names them relative to its own folder.
#
#   examples/make_example.sh /tmp/quiltwick-example
#   quiltwick-render /tmp/quiltwick-example/example.quiltwick /tmp/quiltwick-example/example.mp4
set -eu

dir=${1:-quiltwick-example}
assets="$dir/example_assets"
mkdir -p "$assets"
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }

# A 3 s landscape clip with a tone, a 2 s silent portrait clip at 25 fps,
# a still photo that the project turns by 90 degrees, and a soundtrack.
ff -f lavfi -i "testsrc2=size=640x360:rate=30:duration=3" \
   -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=3" \
   -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$assets/example_001.mp4"
ff -f lavfi -i "mandelbrot=size=640x480" -frames:v 1 "$assets/example_003.jpg"
ff -f lavfi -i "smptebars=size=360x640:rate=25:duration=2" \
   -c:v libx264 -pix_fmt yuv420p "$assets/example_004.mp4"
ff -f lavfi -i "sine=frequency=330:sample_rate=44100:duration=12" \
   -af "volume=0.5" -c:a aac "$assets/example_audio.m4a"

cat > "$dir/example.quiltwick" <<'JSON'
{
    "version": "1.0.0",
    "orientation": "portrait",
    "frame_rate": 30,
    "text": "Quiltwick: it's 100% stitched",
    "media_items": [
        {
            "duration": 1.0,
            "transition_type": "fade_in",
            "type": "transition"
        },
        {
            "duration": 3.0,
            "frame_rate": 30,
            "path": "example_assets/example_001.mp4",
            "type": "video"
        },
        {
            "duration": 1.0,
            "transition_type": "cross_fade",
            "type": "transition"
        },
        {
            "duration": 3.0,
            "path": "example_assets/example_003.jpg",
            "rotation": 90,
            "type": "image"
        },
        {
            "duration": 2.0,
            "frame_rate": 25,
            "path": "example_assets/example_004.mp4",
            "type": "video"
        },
        {
            "duration": 1.5,
            "transition_type": "fade_out",
            "type": "transition"
        }
    ],
    "audio_track": {
        "path": "example_assets/example_audio.m4a",
        "start": 1.0,
        "stop": 0.0,
        "fade_in": 1.0,
        "fade_out": 2.0
    }
}
JSON
echo "Wrote $dir/example.quiltwick"
