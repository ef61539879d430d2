#pragma once

#include <QByteArray>
#include <QString>

// Error texts of the parsers and tools worded for the person at the screen.
// The raw texts stay in the log: callers log them before showing these.
namespace qw {

// A JSON parser's message ("[json.exception.parse_error.101] parse error at
// line 3, column 5: syntax error ...") as "not a valid project file: ...":
// where the mistake is, and whether the file ends early or holds text that is
// not UTF-8.
QString plain_json_error(const QString& raw);

// Why ffprobe could not read a media file, from its error output and the
// file's first bytes (at least 12, when there are that many): "the file is
// not there", "the file is empty", "the file ends early ...", "not a video
// file". Anything it does not recognise: "not a video or picture ffprobe can
// read".
QString plain_media_error(const QString& tool_output, const QByteArray& file_start);

}  // namespace qw
