// Second process of test_recovery: the real window, edited as a user edits it.
// Once the window has written its recovery copy after the last edit, it prints
// its editing state as one line of JSON after "state: " (the log shares
// standard output) and waits to be killed.
// Arguments: an image, a video, a sound file, and optionally a project to open
// first. HOME and the platform come from the environment the test gives it.
#include "recovery_support.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4) return 2;

    qw::QuiltwickWindow window;
    auto answers = std::make_shared<qw::test::FakeDialogs>();
    window.set_dialog_provider(answers);
    window.show();
    window.offer_recovery();  // as start-up does; the test starts with nothing to offer
    if (args.size() > 4) {
        window.load_project_file(args[4]);
        if (!qw::test::finish_project_files(window)) return 4;
    }
    qw::test::make_edits(window, *answers, {args[1], args[2], args[3]});

    auto* write_due = qw::test::ui(window).part<QTimer>("_recovery_timer");
    if (!write_due->isActive()) {
        std::fputs("no recovery write is due after the edits\n", stderr);
        return 3;
    }
    // Connected after the window's own handler: the copy is on disk when this runs.
    QObject::connect(write_due, &QTimer::timeout, &window, [&window] {
        std::printf("state: %s\n", qw::test::editing_state(window).constData());
        std::fflush(stdout);
    });
    return app.exec();
}
