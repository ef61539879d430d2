#pragma once

#include <QApplication>

// The application object: an exception that escapes an event handler or a slot
// is logged (handle_exception) and the event loop carries on.
namespace qw {

class QuiltwickApplication : public QApplication {
    Q_OBJECT
public:
    QuiltwickApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// Sets the "Fusion" style and the dark palette (make_dark_palette over the
// style's own) on `app`.
void apply_dark_theme(QApplication& app);

}  // namespace qw
