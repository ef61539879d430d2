// quiltwick-render: renders a project file to an MP4 without a window, on the
// same stitch engine as the application.

#include "media/probe.h"
#include "project/project_assets.h"
#include "project/project_file.h"
#include "shell/constants.h"
#include "shell/log.h"
#include "stitch/output_file.h"
#include "stitch/stitch_commands.h"
#include "stitch/stitch_progress.h"
#include "stitch/stitch_worker.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <atomic>
#include <csignal>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define qw_isatty _isatty
#define qw_fileno _fileno
#else
#include <unistd.h>
#define qw_isatty isatty
#define qw_fileno fileno
#endif

namespace {

// Set before the worker starts, read by the signal handler; stop() only stores an atomic flag.
std::atomic<qw::StitchWorker*> g_worker{nullptr};
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void on_interrupt(int) {
    g_interrupted = 1;
    if (qw::StitchWorker* worker = g_worker.load()) worker->stop();
}

void print_out(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

void print_err(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

// The bar, its percentage and the step with the time left; spaces cover what
// a longer line before it left on the terminal.
QString progress_bar(int percent, const QString& step, qsizetype* shown_length) {
    constexpr int width = 40;
    const int filled = std::clamp(percent, 0, 100) * width / 100;
    QString line = QStringLiteral("[%1%2] %3%").arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char('.')))
                       .arg(percent, 3);
    if (!step.isEmpty()) line += QLatin1Char(' ') + step;
    const qsizetype length = line.size();
    if (length < *shown_length) line += QString(*shown_length - length, QLatin1Char(' '));
    *shown_length = length;
    return QLatin1Char('\r') + line;
}

// The soundtrack the way the window's load takes it: only when its file exists,
// the stop defaulting to the track's probed length.
qw::AudioTrackSettings soundtrack_of(const qw::ProjectDocument& doc, qw::AudioTrackSettings track) {
    if (track.path.isEmpty()) return {};
    if (const QString why = qw::soundtrack_problem(track.path); !why.isEmpty()) {
        qw::log_warning("Rendering without the soundtrack %s: %s", track.path, why);
        print_err(QStringLiteral("Warning: the soundtrack %1 cannot be used (%2); rendering without it.\n")
                      .arg(QDir::toNativeSeparators(track.path), why));
        return {};
    }
    if (!doc.audio_track->stop) track.stop = qw::probe_audio_duration(track.path);
    return track;
}

// Every file the render reads: the queue's media, the soundtrack, the project.
QStringList input_files(const qw::ProjectDocument& doc, const QString& project_file) {
    QStringList files{project_file};
    for (const qw::QueueEntry& entry : doc.media_items)
        if (entry.path) files << *entry.path;
    if (doc.audio_track) files << doc.audio_track->path;
    return files;
}

// One line for the terminal from a result message that may carry a whole
// ffmpeg output: the problem with its file, and ffmpeg's own last complaint.
QString one_line(const QString& message) {
    QStringList lines = message.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!lines.isEmpty() && lines.first() == QLatin1String("An error occurred during stitching:")) lines.removeFirst();
    if (lines.isEmpty()) return message.trimmed();
    QString head = lines.takeFirst().trimmed();
    // ffmpeg's banner, configuration and stream listings are indented or start so.
    QString reason;
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QString line = it->trimmed();
        if (line.isEmpty() || it->startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1String("ffmpeg version")) ||
            line == QLatin1String("Conversion failed!") || line.startsWith(QLatin1Char('(')))
            continue;
        reason = line;
        break;
    }
    if (head.endsWith(QLatin1Char(':'))) head.chop(1);
    return reason.isEmpty() ? head : head + QStringLiteral(": ") + reason;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quiltwick-render"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(qw::VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Renders a Quiltwick project (.quiltwick) to an MP4 video with ffmpeg, without a window.\n"
                       "Relative media paths are read against the project file's folder. Ctrl+C stops the\n"
                       "render and removes its temporary files. Exit status: 0 on success, 1 when the\n"
                       "render fails, 2 for a bad command line or project file, 130 when interrupted."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption log_dir_option(QStringList{QStringLiteral("log-dir")},
                                            QStringLiteral("Also write the log to DIR/quiltwick.log."),
                                            QStringLiteral("DIR"));
    const QCommandLineOption debug_option(QStringList{QStringLiteral("debug")},
                                          QStringLiteral("Log at DEBUG level (every command line) and print the log."));
    const QCommandLineOption fast_option(
        QStringList{QStringLiteral("fast")},
        QStringLiteral("Fast stitch: render the queue in a single ffmpeg pass (falls back to segment by segment "
                       "when ffmpeg refuses the single-pass graph)."));
    const QCommandLineOption loudness_option(
        QStringList{QStringLiteral("loudness")},
        QStringLiteral("Even loudness: bring the output's sound to -14 LUFS integrated with true peaks at most "
                       "-1 dBTP (measured first, then applied in a second pass)."));
    parser.addOption(fast_option);
    parser.addOption(loudness_option);
    parser.addOption(log_dir_option);
    parser.addOption(debug_option);
    parser.addPositionalArgument(QStringLiteral("PROJECT"), QStringLiteral("The project file to render."));
    parser.addPositionalArgument(QStringLiteral("OUTPUT"), QStringLiteral("The MP4 file to write."));
    // parse() rather than process(): process() ends a bad command line with
    // exit status 1, and 2 is what the help promises for it.
    if (!parser.parse(QCoreApplication::arguments())) {
        print_err(QStringLiteral("quiltwick-render: %1\nTry 'quiltwick-render --help' for more information.\n")
                      .arg(parser.errorText()));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version"))) parser.showVersion();

    const QStringList args = parser.positionalArguments();
    if (args.size() != 2) {
        print_err(QStringLiteral("Usage: quiltwick-render [options] PROJECT.quiltwick OUTPUT.mp4\n"
                                 "Try 'quiltwick-render --help' for more information.\n"));
        return 2;
    }
    const bool debug = parser.isSet(debug_option);
    // The terminal shows the log only with --debug; otherwise the program prints
    // its own one-line messages and the details go to the log file, if any.
    {
        const QString log_dir = parser.isSet(log_dir_option) ? parser.value(log_dir_option) : QString();
        const qw::LogSetup setup = qw::init_logging(log_dir, debug, debug);
        qw::install_qt_message_handler();
        if (parser.isSet(log_dir_option) && !setup.file_attached)
            print_err(QStringLiteral("Warning: no log file: %1\n").arg(setup.error));
    }

    qw::ProjectDocument doc;
    try {
        // A save of the project that was cut short is finished first, as
        // opening the project in the window does (or the render is refused).
        doc = qw::read_project_finishing_saves(args.at(0));
    } catch (const std::exception& e) {
        qw::log_error("Failed to load project file: %s", e.what());
        print_err(QStringLiteral("Failed to load project:\n%1: %2\n")
                      .arg(QDir::toNativeSeparators(QFileInfo(args.at(0)).absoluteFilePath()), QString::fromUtf8(e.what())));
        return 2;
    }
    const QString output = QFileInfo(args.at(1)).absoluteFilePath();
    // Writing onto one of its own inputs would destroy it.
    if (const QString input = qw::output_conflict(output, input_files(doc, args.at(0))); !input.isEmpty()) {
        qw::log_error("Refused output path %s: it is one of the project's files", output);
        print_err(QStringLiteral("Error: the output %1 is one of the project's own files; choose another output path.\n")
                      .arg(QDir::toNativeSeparators(output)));
        return 2;
    }

    // What can be told from the command line and the project alone is said
    // before any progress, as a bad command line or project (exit status 2).
    if (qw::build_clip_plan(doc.media_items).empty()) {
        qw::log_error("Refused project %s: it has no videos or images to render", args.at(0));
        print_err(QStringLiteral("Error: the project has no videos or images to render: %1\n")
                      .arg(QDir::toNativeSeparators(QFileInfo(args.at(0)).absoluteFilePath())));
        return 2;
    }
    if (const QString problem = qw::output_path_problem(output); !problem.isEmpty()) {
        qw::log_error("Refused output path %s: %s", output, problem);
        print_err(QStringLiteral("Error: %1\n").arg(problem));
        return 2;
    }

    qw::ProjectContents contents = qw::project_contents_of(doc);
    contents.audio_track = soundtrack_of(doc, contents.audio_track);
    qw::StitchRequest request = qw::stitch_request_for(contents, output);
    request.even_loudness = parser.isSet(loudness_option);
    qw::StitchWorker worker(std::move(request));
    if (parser.isSet(fast_option)) worker.set_fast_stitch(true);
    const bool tty = qw_isatty(qw_fileno(stdout));
    bool success = false;
    QString message;
    bool bar_shown = false;
    qsizetype bar_length = 0;
    // "progress: N%" first, for scripts; then the step and the time left.
    qw::StitchProgressText step;
    int percent_now = 0;
    QString last_line;
    auto show_progress = [&] {
        const QString text = step.text();
        if (tty) {
            print_out(progress_bar(percent_now, text, &bar_length));
            bar_shown = true;
            return;
        }
        QString line = QStringLiteral("progress: %1%").arg(percent_now);
        if (!text.isEmpty()) line += QLatin1Char(' ') + text;
        if (line == last_line) return;
        last_line = line;
        print_out(line + QLatin1Char('\n'));
    };
    QObject::connect(&worker, &qw::StitchWorker::progress, &app, [&](int percent) {
        percent_now = percent;
        step.set_percent(percent);
        show_progress();
    });
    QObject::connect(&worker, &qw::StitchWorker::step_changed, &app, [&](const QString& name) {
        step.set_step(name);
        show_progress();
    });
    QObject::connect(&worker, &qw::StitchWorker::stitch_finished, &app, [&](bool ok, const QString& text) {
        success = ok;
        message = text;
    });
    QObject::connect(&worker, &QThread::finished, &app, &QCoreApplication::quit);

    g_worker.store(&worker);
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
    step.start();
    worker.start();
    app.exec();
    worker.wait();
    g_worker.store(nullptr);
    QCoreApplication::processEvents();  // results queued after quit()

    if (bar_shown) print_out(QStringLiteral("\n"));
    if (success) {
        print_out(message + QLatin1Char('\n'));
        return 0;
    }
    // A cancel is what the user asked for, not an error: its message alone.
    if (g_interrupted || worker.was_cancelled()) {
        print_err(one_line(message) + QLatin1Char('\n'));
        return 130;
    }
    // The details (ffmpeg's whole output) are in the log already; the terminal
    // gets one line unless --debug asked for everything.
    print_err((debug ? message : QStringLiteral("Error: ") + one_line(message)) + QLatin1Char('\n'));
    return 1;
}
