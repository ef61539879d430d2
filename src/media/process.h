#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

class QProcess;

// The one launch convention for every child process: an argument list without
// a shell, standard input the null device, output decoded as UTF-8 with U+FFFD
// for invalid bytes, and CR, LF and CR LF each ending a line.
namespace qw {

// Decodes a whole output as UTF-8, replacing invalid sequences by U+FFFD.
QString decode_process_output(const QByteArray& bytes);

// Splits a stream of output bytes into lines as they arrive. Not thread-safe;
// one splitter per process.
class OutputLineSplitter {
public:
    // Complete lines contained in the bytes seen so far (without terminators).
    QStringList feed(const QByteArray& chunk);
    // The unterminated rest, as a last line, when there is one.
    QStringList finish();

private:
    QStringDecoder decoder_{QStringDecoder::Utf8};
    QString pending_;
    bool last_was_cr_ = false;
};

// All lines of a whole output, split the same way.
QStringList split_output_lines(const QString& text);

struct ProcessResult {
    bool started = false;    // false: the program could not be started (not found, not executable)
    bool timed_out = false;  // the bounded run was abandoned and the process killed
    int exit_code = -1;      // valid when started and not timed out
    QString std_out;
    QString std_err;
    QString error;           // the start failure's text, when not started

    bool ok() const { return started && !timed_out && exit_code == 0; }
};

// Sets program, arguments and the platform's launch flags; standard input is the null device.
void prepare_process(QProcess& process, const QStringList& command);

// Collected, separate: stdout and stderr captured apart and read to the end.
ProcessResult run_collected(const QStringList& command);

// Bounded: output captured whole; the process is killed when timeout_ms passes.
ProcessResult run_bounded(const QStringList& command, int timeout_ms);

}  // namespace qw
