#include "media/process.h"

#include <QProcess>

namespace qw {

QString decode_process_output(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    return decoder.decode(bytes);
}

QStringList OutputLineSplitter::feed(const QByteArray& chunk) {
    QStringList lines;
    const QString text = decoder_.decode(chunk);
    for (QChar c : text) {
        if (c == QLatin1Char('\n')) {
            if (last_was_cr_) {
                last_was_cr_ = false;  // the LF of a CR LF pair
                continue;
            }
            lines.push_back(pending_);
            pending_.clear();
        } else if (c == QLatin1Char('\r')) {
            lines.push_back(pending_);
            pending_.clear();
            last_was_cr_ = true;
            continue;
        } else {
            pending_ += c;
        }
        last_was_cr_ = false;
    }
    return lines;
}

QStringList OutputLineSplitter::finish() {
    QStringList lines;
    if (!pending_.isEmpty()) lines.push_back(pending_);
    pending_.clear();
    last_was_cr_ = false;
    return lines;
}

QStringList split_output_lines(const QString& text) {
    OutputLineSplitter splitter;
    QStringList lines = splitter.feed(text.toUtf8());
    lines += splitter.finish();
    return lines;
}

void prepare_process(QProcess& process, const QStringList& command) {
    process.setProgram(command.value(0));
    process.setArguments(command.mid(1));
    process.setStandardInputFile(QProcess::nullDevice());
}

static ProcessResult run(const QStringList& command, int timeout_ms) {
    ProcessResult result;
    QProcess process;
    prepare_process(process, command);
    process.start();
    if (!process.waitForStarted(-1)) {
        result.error = process.errorString();
        return result;
    }
    result.started = true;
    if (!process.waitForFinished(timeout_ms)) {
        result.timed_out = true;
        process.kill();
        process.waitForFinished(-1);
    }
    result.std_out = decode_process_output(process.readAllStandardOutput());
    result.std_err = decode_process_output(process.readAllStandardError());
    if (!result.timed_out)
        result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

ProcessResult run_collected(const QStringList& command) { return run(command, -1); }

ProcessResult run_bounded(const QStringList& command, int timeout_ms) { return run(command, timeout_ms); }

}  // namespace qw
