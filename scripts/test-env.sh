# Sourced by test.sh: a private PulseAudio server on a null sink, so that tests
# drive a real sink for the master mute and playback. Stopped when the shell exits.
export XDG_RUNTIME_DIR="$(mktemp -d /tmp/quiltwick-runtime-XXXXXX)"
export QT_QPA_PLATFORM=offscreen
if command -v pulseaudio >/dev/null 2>&1; then
  pulseaudio -D --exit-idle-time=-1 -n \
    --load="module-null-sink sink_name=null" \
    --load="module-native-protocol-unix" >/dev/null 2>&1 || echo "warning: pulseaudio did not start"
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  trap 'pulseaudio --kill >/dev/null 2>&1 || true; rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi
