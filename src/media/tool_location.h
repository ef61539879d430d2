#pragma once

#include <QString>

namespace qw {

// The path to run for "ffmpeg" or "ffprobe": the full path of an existing file,
// or the bare name when nothing was found. Searches afresh on every call.
QString get_ffmpeg_path(const QString& executable);

}  // namespace qw
