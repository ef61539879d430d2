#include "app/application.h"

#include "shell/exception_hook.h"
#include "shell/palette.h"

#include <QStyleFactory>

namespace qw {

QuiltwickApplication::QuiltwickApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool QuiltwickApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        handle_exception(std::current_exception());
        return false;
    }
}

void apply_dark_theme(QApplication& app) {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setPalette(make_dark_palette(QApplication::palette()));
}

}  // namespace qw
