#pragma once

// Internal to exception_trace.cpp: the call stacks recorded when exceptions
// are thrown (Linux with libstdc++ only; elsewhere nothing is recorded).
namespace qw::detail {

inline constexpr int MAX_TRACE_FRAMES = 48;

// Copies the frames recorded when the exception object `object` was thrown
// into `frames` and returns their number; 0 when nothing was recorded for it.
int recorded_throw_frames(const void* object, void** frames, int max_frames);

// True when throws are being recorded on this platform.
bool throw_recording_available();

}  // namespace qw::detail
