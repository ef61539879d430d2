#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <atomic>
#include <functional>

class QProcess;

// The one launch convention for every child process: an argument list without
// a shell, standard input the null device, no console window on Windows, output
// decoded as UTF-8 with U+FFFD for invalid bytes, CR, LF and CR LF each
// ending a line, and the child ending when this program ends, however it ends
// (process_platform.h).
namespace qw {

// Decodes a whole output as UTF-8, replacing invalid sequences by U+FFFD.
QString decode_process_output(const QByteArray& bytes);

// Splits a stream of output bytes into lines as they arrive. A multi-byte
// character or a CR LF pair split over two chunks is handled. Not thread-safe;
// one splitter per process.
class OutputLineSplitter {
public:
    // Complete lines contained in the bytes seen so far (without terminators).
    QStringList feed(const QByteArray& chunk);
    // The unterminated rest, as a last line, when there is one (an incomplete
    // character at the very end becomes U+FFFD).
    QStringList finish();

private:
    void split(const QString& text, QStringList& lines);

    QByteArray undecoded_;  // the bytes of a character not yet complete
    QString pending_;
    bool last_was_cr_ = false;
};

// All lines of a whole output, split the same way.
QStringList split_output_lines(const QString& text);

// Commands joined with single spaces, unquoted, as they are logged.
QString command_text(const QStringList& command);

struct ProcessResult {
    bool started = false;    // false: the program could not be started (not found, not executable)
    bool timed_out = false;  // the bounded run was abandoned and the process killed
    bool cancelled = false;  // a streamed run was stopped through its cancel flag
    int exit_code = -1;      // valid when started and neither timed out nor cancelled
    QString std_out;         // decoded (streamed runs: the merged output)
    QString std_err;
    QByteArray raw_out;      // the bytes as captured, for callers that decode otherwise
    QByteArray raw_err;
    QString error;           // the start failure's text, when not started

    bool ok() const { return started && !timed_out && !cancelled && exit_code == 0; }
};

// How the process's window is kept hidden on Windows: every ffmpeg/ffprobe run
// gets CREATE_NO_WINDOW; the probes the window runs itself also pass start-up
// information with STARTF_USESHOWWINDOW and the show value 0. No-op elsewhere.
enum class WindowMode { NoWindow, NoWindowHidden };

// Sets program, arguments and the platform's launch flags; standard input is the null device.
void prepare_process(QProcess& process, const QStringList& command, WindowMode mode = WindowMode::NoWindow);

// Collected, separate: stdout and stderr captured apart and read to the end.
ProcessResult run_collected(const QStringList& command, WindowMode mode = WindowMode::NoWindow);

// Bounded: output captured whole, stdout and stderr apart; the process is killed
// when timeout_ms passes (timed_out) or, within about 50 ms, when *cancel becomes
// true (cancelled). The QProcess lives on the calling thread only.
ProcessResult run_bounded(const QStringList& command, int timeout_ms, WindowMode mode = WindowMode::NoWindow,
                          const std::atomic_bool* cancel = nullptr);

// Which output a streamed run hands out line by line.
enum class Channels {
    Merged,    // stderr merged into stdout; every line goes to on_line
    Separate,  // stdout and stderr captured apart and decoded whole; on_line is not called
};

// Streamed: the process runs on the calling thread in short waits. With merged
// channels each line is handed to on_line (on the calling thread) while the
// process runs. When *cancel becomes true the process is killed within about
// 50 ms and the result is marked cancelled. The QProcess lives on the calling
// thread only; other threads only set the flag. This is the runner behind
// every long or stoppable run (the stitch worker's included).
ProcessResult run_streamed(const QStringList& command, const std::function<void(const QString&)>& on_line,
                           const std::atomic_bool* cancel = nullptr, Channels channels = Channels::Merged);

// What a piped run does with its process. Every callback runs on the calling
// thread; on_output may wait (the child then waits on a full pipe), but should
// look at the cancel flag at least every 50 ms while it does.
struct PipedRun {
    std::function<void(qint64 pid)> on_started;          // once, when the child runs
    std::function<void(const QByteArray&)> on_output;    // standard output as it arrives, raw
    const std::atomic_bool* cancel = nullptr;            // as in run_streamed
};

// Piped: like run_streamed, but standard output is handed out raw as it
// arrives (not kept in the result) for outputs that are not text, such as
// pictures; standard error is captured whole.
ProcessResult run_piped(const QStringList& command, const PipedRun& piped);

}  // namespace qw
