#pragma once

// The call stacks recorded when exceptions are thrown. Recording replaces the
// C++ runtime's throw entry point, so only the program links it in (the
// quiltwick_throw_trace object library: Linux with libstdc++; elsewhere it
// records nothing). Without it, exception records carry the trace of where
// they were caught.
namespace qw::detail {

inline constexpr int MAX_TRACE_FRAMES = 48;

// Copies the frames recorded when the exception object `object` was thrown
// into `frames` and returns their number; 0 when nothing was recorded for it.
using ThrowFrameLookup = int (*)(const void* object, void** frames, int max_frames);

// Called once by the recorder when it is linked in (from a static initialiser).
void install_throw_frame_lookup(ThrowFrameLookup lookup);

int recorded_throw_frames(const void* object, void** frames, int max_frames);

// True when throws are being recorded in this program.
bool throw_recording_available();

}  // namespace qw::detail
