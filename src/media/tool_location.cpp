#include "media/tool_location.h"

#include <QStandardPaths>

namespace qw {

QString get_ffmpeg_path(const QString& executable) {
    const QString found = QStandardPaths::findExecutable(executable);
    return found.isEmpty() ? executable : found;
}

}  // namespace qw
