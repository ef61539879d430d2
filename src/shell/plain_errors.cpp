/*
 * Rewords raw parser and ffprobe error texts by searching them for known phrases. The first test
 * that matches decides the wording, so the order of the tests sets which explanation wins.
 */
#include "shell/plain_errors.h"

#include <QRegularExpression>

namespace qw {

QString plain_json_error(const QString& raw) {
    static const QRegularExpression where(QStringLiteral(R"(line (\d+), column (\d+))"));
    const QRegularExpressionMatch m = where.match(raw);
    const QString place = m.hasMatch() ? QStringLiteral("line %1, column %2").arg(m.captured(1), m.captured(2)) : QString();
    const QString head = QStringLiteral("not a valid project file: ");
    // An early end is tested before the UTF-8 case, so a message naming both reads as ending
    // early.
    if (raw.contains(QLatin1String("unexpected end of input")))
        return head + QStringLiteral("it ends early") + (place.isEmpty() ? QString() : QStringLiteral(", at ") + place) +
               QStringLiteral(" (the file may not have been written or copied to the end)");
    if (raw.contains(QLatin1String("UTF-8")))
        return head + QStringLiteral("it holds text that is not UTF-8") +
               (place.isEmpty() ? QString() : QStringLiteral(", at ") + place);
    // With no known cause but a position, the message points there. With no position either, only
    // the heading is left, without its colon.
    if (!place.isEmpty()) return head + QStringLiteral("its text goes wrong at ") + place;
    return QStringLiteral("not a valid project file");
}

QString plain_media_error(const QString& tool_output, const QByteArray& file_start) {
    if (tool_output.contains(QLatin1String("No such file or directory"))) return QStringLiteral("the file is not there");
    if (tool_output.contains(QLatin1String("Permission denied")))
        return QStringLiteral("the file cannot be opened (no permission to read it)");
    // The file counts as empty only when no bytes were read and ffprobe reports invalid data. The
    // missing-file and permission tests come first.
    if (file_start.isEmpty() && tool_output.contains(QLatin1String("Invalid data found")))
        return QStringLiteral("the file is empty");
    // An MP4 or MOV begins with an "ftyp" box; without its index ("moov",
    // written last) it is one that was never finished or copied in full.
    const bool mp4_like = file_start.mid(4, 4) == "ftyp";
    if ((mp4_like && tool_output.contains(QLatin1String("moov atom not found"))) ||
        tool_output.contains(QLatin1String("partial file")) || tool_output.contains(QLatin1String("End of file")))
        return QStringLiteral("the file ends early (it was not written or copied to the end)");
    // Reached when no early-end phrase matched: a missing moov on a file without the ftyp mark, or
    // invalid data, means the content is not taken for video.
    if (tool_output.contains(QLatin1String("Invalid data found")) ||
        tool_output.contains(QLatin1String("moov atom not found")))
        return QStringLiteral("not a video file");
    return QStringLiteral("not a video or picture ffprobe can read");
}

}  // namespace qw
