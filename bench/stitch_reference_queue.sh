# The stitch benchmarks' reference queue: four clips of different sizes, rates
# and sound, a 12-megapixel photo and a turned poster, fades, cross-fades, an
# overlay text and a soundtrack. Sourced; needs $work (it writes $work/media, sets $m) and ff().
echo "== generating the reference queue in $work/media"
m="$work/media"
ff -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=6" -f lavfi -i "sine=f=440:sample_rate=48000:duration=6" \
   -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$m/v1.mp4"
ff -f lavfi -i "testsrc=size=1280x720:rate=25:duration=6" -f lavfi -i "sine=f=550:sample_rate=48000:duration=6" \
   -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$m/v2_720p25.mp4"
ff -f lavfi -i "smptehdbars=size=1920x1080:rate=30:duration=6" \
   -c:v libx264 -pix_fmt yuv420p "$m/v3_silent.mp4"
ff -f lavfi -i "mandelbrot=size=1920x1080:rate=30,trim=duration=6" -f lavfi -i "sine=f=660:sample_rate=48000:duration=6" \
   -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$m/v4.mp4"
ff -f lavfi -i "testsrc2=size=4000x3000" -frames:v 1 -q:v 3 "$m/photo.jpg"
ff -f lavfi -i "smptebars=size=1080x1920" -frames:v 1 "$m/poster.png"
ff -f lavfi -i "sine=f=330:sample_rate=44100:duration=40" -c:a libmp3lame "$m/track.mp3" 2>/dev/null ||
  ff -f lavfi -i "sine=f=330:sample_rate=44100:duration=40" -c:a aac "$m/track.mp3"

cat > "$m/reference.quiltwick" <<'JSON'
{
    "version": "1.0.0",
    "orientation": "portrait",
    "frame_rate": 30,
    "text": "Bench: 10:30, it's 50%",
    "media_items": [
        {"duration": 1.0, "transition_type": "fade_in", "type": "transition"},
        {"duration": 6.0, "frame_rate": 30, "path": "v1.mp4", "type": "video"},
        {"duration": 1.0, "transition_type": "cross_fade", "type": "transition"},
        {"duration": 6.0, "frame_rate": 25, "path": "v2_720p25.mp4", "type": "video"},
        {"duration": 4.0, "path": "photo.jpg", "rotation": 0, "type": "image"},
        {"duration": 6.0, "frame_rate": 30, "path": "v3_silent.mp4", "type": "video"},
        {"duration": 1.0, "transition_type": "cross_fade", "type": "transition"},
        {"duration": 3.0, "path": "poster.png", "rotation": 90, "type": "image"},
        {"duration": 6.0, "frame_rate": 30, "path": "v4.mp4", "type": "video"},
        {"duration": 1.5, "transition_type": "fade_out", "type": "transition"}
    ],
    "audio_track": {"path": "track.mp3", "start": 2.0, "stop": 0.0, "fade_in": 2.0, "fade_out": 3.0}
}
JSON
