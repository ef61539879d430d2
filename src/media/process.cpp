/*
 * Runs external tools through QProcess and turns their output bytes into decoded text and lines.
 * Each public runner fills a RunOptions and passes it to the one run loop. That loop starts the
 * process, waits in slices, reads what has arrived after each wait, and kills the process on
 * cancel or timeout. OutputLineSplitter keeps three pieces of state between calls: the bytes of an
 * unfinished UTF-8 character, the text of the unfinished line, and whether the last character was
 * a CR. feed can be called any number of times; finish flushes and resets that state.
 * prepare_process must come before start, because it sets program, arguments and launch flags.
 */
#include "media/process.h"

#include "media/process_platform.h"

#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>

namespace qw {

QString decode_process_output(const QByteArray& bytes) { return QString::fromUtf8(bytes); }

namespace {

// Length of a trailing, so far valid, but incomplete UTF-8 sequence (0 when the
// bytes end on a character boundary or the tail is invalid anyway).
qsizetype incomplete_utf8_tail(const QByteArray& bytes) {
    const qsizetype n = bytes.size();
    // An incomplete character has at most three bytes, since the longest UTF-8 sequence has four,
    // so only the last three bytes are examined.
    for (qsizetype back = 1; back <= 3 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(bytes[n - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        qsizetype need = 0;
        if ((c & 0xE0) == 0xC0) need = 2;
        else if ((c & 0xF0) == 0xE0) need = 3;
        else if ((c & 0xF8) == 0xF0) need = 4;
        // Example: bytes ending E2 82 are continuation at back 1 and a three-byte lead at back 2;
        // need 3 > 2, so 2 bytes are held back. Ending E2 82 AC finds the lead at back 3, and need
        // 3 is not > 3, so the result is 0. An ASCII last byte gives need 0 and also 0.
        return need > back ? back : 0;
    }
    // Reached when the inspected bytes are all continuation bytes, or there are none; nothing is
    // held back and the decoder replaces them.
    return 0;
}

}  // namespace

// A CR ends a line and sets last_was_cr_, which survives between calls, so an LF arriving first in
// the next chunk is still swallowed. "a\r\nb\n" gives "a","b"; "a\r\rb" gives "a","" and leaves
// "b" pending.
void OutputLineSplitter::split(const QString& text, QStringList& lines) {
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
}

QStringList OutputLineSplitter::feed(const QByteArray& chunk) {
    undecoded_ += chunk;
    const qsizetype tail = incomplete_utf8_tail(undecoded_);
    // Decodes everything but the held-back tail; invalid bytes inside become U+FFFD through
    // fromUtf8.
    const QString text = QString::fromUtf8(undecoded_.constData(), undecoded_.size() - tail);
    undecoded_ = undecoded_.right(tail);
    QStringList lines;
    split(text, lines);
    return lines;
}

QStringList OutputLineSplitter::finish() {
    QStringList lines;
    // The bytes held back are the start of one character that never completed.
    if (!undecoded_.isEmpty()) split(QString(QChar(QChar::ReplacementCharacter)), lines);
    undecoded_.clear();
    // An output ending in a terminator leaves pending_ empty, so no empty last line is added.
    if (!pending_.isEmpty()) lines.push_back(pending_);
    pending_.clear();
    last_was_cr_ = false;
    return lines;
}

QStringList split_output_lines(const QString& text) {
    OutputLineSplitter splitter;
    // Feeds the whole text as one chunk so its lines split exactly as streamed output does.
    QStringList lines = splitter.feed(text.toUtf8());
    lines += splitter.finish();
    return lines;
}

QString command_text(const QStringList& command) { return command.join(QLatin1Char(' ')); }

void prepare_process(QProcess& process, const QStringList& command, WindowMode mode) {
    process.setProgram(command.value(0));
    process.setArguments(command.mid(1));
    // A tool that reads standard input gets end of file at once instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    apply_platform_launch_flags(process, mode == WindowMode::NoWindowHidden);
}

namespace {

// The runners below fill this by position, so the order of the fields must stay as it is.
struct RunOptions {
    int timeout_ms = -1;                      // -1: no time limit
    WindowMode mode = WindowMode::NoWindow;
    const std::atomic_bool* cancel = nullptr;  // watched every 50 ms when set
    bool merged = false;                      // stderr into stdout
    const std::function<void(const QString&)>* on_line = nullptr;  // merged output, line by line
    const PipedRun* piped = nullptr;          // separate channels, standard output handed out raw
};

// The one loop behind every way of running a tool: output read as it comes,
// a cancel seen within about 50 ms, a time limit kept, lines handed out.
ProcessResult run(const QStringList& command, const RunOptions& options) {
    ProcessResult result;
    QProcess process;
    prepare_process(process, command, options.mode);
    process.setProcessChannelMode(options.merged ? QProcess::MergedChannels : QProcess::SeparateChannels);
    process.start();
    // With -1 the wait has no limit; on failure started stays false and exit_code stays -1.
    if (!process.waitForStarted(-1)) {
        result.error = process.errorString();
        return result;
    }
    result.started = true;
    // Called before any output is read, so the callback has the pid before the first on_output.
    if (options.piped && options.piped->on_started) options.piped->on_started(process.processId());
    OutputLineSplitter splitter;
    // Three routes: a piped run hands standard output to on_output; otherwise it is collected; in
    // merged mode readAll takes the single channel and feeds the splitter.
    const auto deliver = [&] {
        if (!options.merged) {
            if (options.piped && options.piped->on_output) {
                if (const QByteArray out = process.readAllStandardOutput(); !out.isEmpty())
                    options.piped->on_output(out);
            } else {
                result.raw_out += process.readAllStandardOutput();
            }
            result.raw_err += process.readAllStandardError();
            return;
        }
        const QByteArray bytes = process.readAll();
        result.raw_out += bytes;
        if (options.on_line && *options.on_line)
            for (const QString& line : splitter.feed(bytes)) (*options.on_line)(line);
    };
    QElapsedTimer clock;
    clock.start();
    // Without a flag or callback to watch, one wait can cover the whole remaining time; -1 waits
    // until data or the end.
    const bool short_slices = options.cancel || options.on_line || options.piped;
    while (process.state() != QProcess::NotRunning) {
        // Cancel is checked first, so a run is never marked both cancelled and timed out.
        if (options.cancel && options.cancel->load()) result.cancelled = true;
        else if (options.timeout_ms >= 0 && clock.elapsed() >= options.timeout_ms) result.timed_out = true;
        if (result.cancelled || result.timed_out) {
            process.kill();
            process.waitForFinished(-1);
            break;
        }
        // Example: timeout 120 ms, 100 ms elapsed gives left 20 and a short slice of min(50, 20) =
        // 20; no timeout gives a 50 ms slice.
        const qint64 left = options.timeout_ms < 0 ? -1 : std::max<qint64>(0, options.timeout_ms - clock.elapsed());
        const int slice = short_slices ? int(left < 0 ? 50 : std::min<qint64>(50, left)) : int(left);
        process.waitForReadyRead(slice);
        deliver();
    }
    // Collects what arrived between the last wait and the process ending.
    deliver();
    // Flushes an unterminated last line, and U+FFFD for a character cut off at the end.
    if (options.on_line && *options.on_line)
        for (const QString& line : splitter.finish()) (*options.on_line)(line);
    result.std_out = decode_process_output(result.raw_out);
    result.std_err = decode_process_output(result.raw_err);
    // After a timeout, cancel or crash exit_code stays -1.
    if (!result.timed_out && !result.cancelled)
        result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

}  // namespace

ProcessResult run_collected(const QStringList& command, WindowMode mode) { return run(command, {-1, mode}); }

ProcessResult run_bounded(const QStringList& command, int timeout_ms, WindowMode mode, const std::atomic_bool* cancel) {
    return run(command, {timeout_ms, mode, cancel});
}

ProcessResult run_streamed(const QStringList& command, const std::function<void(const QString&)>& on_line,
                           const std::atomic_bool* cancel, Channels channels) {
    const bool merged = channels == Channels::Merged;
    // With separate channels on_line is passed as null, so it is never called.
    return run(command, {-1, WindowMode::NoWindow, cancel, merged, merged ? &on_line : nullptr});
}

ProcessResult run_piped(const QStringList& command, const PipedRun& piped) {
    return run(command, {-1, WindowMode::NoWindow, piped.cancel, false, nullptr, &piped});
}

}  // namespace qw
