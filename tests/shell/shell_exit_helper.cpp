// Helper process for test_shell: an exception escaping the start-up steps or a
// thread, with the program's exception hook installed. The log goes to the
// folder given as the second argument.

#include "shell/exception_hook.h"
#include "shell/log.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QString>

#include <cstdio>
#include <stdexcept>
#include <thread>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    // Qt's own messages under the release rules, as the program starts.
    if (mode == QLatin1String("qt-messages")) qputenv("QT_LOGGING_RULES", qw::QT_RELEASE_LOGGING_RULES);
    qw::init_logging(QString::fromLocal8Bit(argv[2]), false);
    if (mode == QLatin1String("qt-messages")) {
        qw::install_qt_message_handler();
        QCoreApplication app(argc, argv);
        const QLoggingCategory plugin("qt.something.plugin");
        qCDebug(plugin) << "debug chatter";
        qCInfo(plugin) << "info chatter";
        qCWarning(plugin).noquote() << "plugin trouble";
        qCritical().noquote() << "critical trouble";
        return 0;
    }
    qw::install_exception_hook();
    qw::log_info("helper started");
    return qw::run_guarded([&]() -> int {
        if (mode == QLatin1String("startup")) throw std::runtime_error("start-up failed");
        if (mode == QLatin1String("startup-int")) throw 7;
        if (mode == QLatin1String("thread")) std::thread([] { throw std::logic_error("thread failed"); }).join();
        std::puts("steps finished");
        return 0;
    });
}
