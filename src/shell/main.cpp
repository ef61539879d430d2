/*
 * Starts the program: sets up logging and records the version and platform before the Qt
 * application exists, then runs the main window in the Fusion style until its event loop ends.
 */
#include "shell/constants.h"
#include "shell/log.h"
#include "ui/quiltwick_window.h"

#include <QApplication>
#include <QDir>
#include <QStyleFactory>

int main(int argc, char* argv[]) {
    qw::init_logging(QDir::home().filePath(QStringLiteral("Videos/Quiltwick/logs")), qw::DEBUG);
    qw::log_info("Application starting. Version=%s, OS=%s", qw::VERSION, qw::PLATFORM);
    QApplication app(argc, argv);
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    qw::QuiltwickWindow window;
    window.show();
    return app.exec();
}
