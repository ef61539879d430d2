#include "desktop/desktop_shortcut.h"
#include "desktop/file_association.h"
#include "app/application.h"
#include "shell/constants.h"
#include "shell/exception_hook.h"
#include "app/first_frame_grab.h"
#include "app/first_paint_probe.h"
#include "app/font_warm_up.h"
#include "app/window_warm_up.h"
#include "shell/helpers.h"
#include "shell/log.h"
#include "shell/startup.h"
#include "stitch/output_file.h"
#include "session/project_file_controller.h"
#include "ui/quiltwick_window.h"

#include <QDir>

namespace {

int run(int& argc, char** argv) {
    qw::bench_phase("main");
    // 1. The Qt plugins shipped beside the program, when there are any.
    qw::add_shipped_plugin_paths(qw::program_dir());

    // 2. Release builds silence Qt's own debug and info chatter, and keep its
    //    warnings, critical and fatal messages (a platform plugin that cannot
    //    load says why); this must happen before the application object reads
    //    the rules, and before the font warm-up's thread starts: fontconfig
    //    reads the environment while it loads, and changing the environment
    //    beside a thread that reads it is a data race.
    if (!qw::DEBUG) qputenv("QT_LOGGING_RULES", qw::QT_RELEASE_LOGGING_RULES);

    // The font configuration loads on another core from here; the window's
    // first text measurement would otherwise wait for it on this thread.
    qw::FontWarmUp font_warm_up;

    // 3. The log: ~/Videos/Quiltwick/logs/quiltwick.log and standard output.
    qw::init_logging(qw::log_dir_for_home(QDir::homePath()), qw::DEBUG);
    // Qt's messages that the rules let through go into the log as well.
    qw::install_qt_message_handler();

    // 4. Exceptions that nothing caught (threads, noexcept functions) are logged.
    qw::install_exception_hook();

    // 5.
    qw::log_info("Application starting. Version=%s, OS=%s", qw::VERSION, qw::PLATFORM);

    // 6. Taskbar identity (Windows only).
    qw::set_taskbar_identity();

    // 7. The application object (it logs exceptions escaping event handlers), Fusion and the dark palette.
    qw::QuiltwickApplication app(argc, argv);
    // The desktop entry's name (the app id on Wayland; on X11 the entry's
    // StartupWMClass names the window's class, the program file's name).
    QGuiApplication::setDesktopFileName(QString::fromLatin1(qw::LINUX_APP_ID));
    qw::apply_dark_theme(app);
    // The image plugins and the shared font data load on another core while
    // the window is built; Qt's font database reads the font configuration
    // loaded by then.
    font_warm_up.finish();
    const qw::WindowWarmUp window_warm_up;
    qw::bench_phase("application");

    // 8. The project file type (Windows only).
    qw::register_file_association();

    // 9. The main window.
    qw::QuiltwickWindow window;
    qw::bench_phase("window");
    // Working files of stitches and renders that died (killed, crashed) with no
    // clean-up; those of a render still running stay. The temporary folder may
    // hold thousands of files: the scan follows the first frame.
    qw::run_after_first_paint(&window, [] { qw::remove_dead_temp_leftovers(); });
    qw::install_first_paint_probe(&window);
    qw::install_first_frame_grab(&window);
    window.show();
    qw::bench_phase("shown");

    // 10. A project named as the first argument; anything else there is ignored.
    qw::load_project_argument(QCoreApplication::arguments(),
                              [&window](const QString& path) { window.load_project_file(path); });

    // Unsaved work an earlier run left behind (a crash, a kill, a close with
    // changes) is offered once, also over a project named on the command line
    // (once that has been read: it is read in the background).
    if (window.activity_gate().current() == qw::Activity::Loading)
        QObject::connect(&window.project_files(), &qw::ProjectFileController::load_finished, &window,
                         [&window] { window.offer_recovery(); }, Qt::SingleShotConnection);
    else
        window.offer_recovery();

    // Project files the system asks to open while running (macOS).
    app.set_project_opener([&window](const QString& path) { window.load_project_file(path); });

    // 11.
    return app.exec();
}

}  // namespace

int main(int argc, char* argv[]) {
    // An exception escaping start-up is logged and ends the process with status 1.
    return qw::run_guarded([&] { return run(argc, argv); });
}
