#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>

#include <functional>

// The application object: an exception that escapes an event handler or a slot
// is logged (handle_exception) and the event loop carries on.
namespace qw {

class QuiltwickApplication : public QApplication {
    Q_OBJECT
public:
    QuiltwickApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Where project files that the system asks to open go (macOS sends a
    // QFileOpenEvent when one is double-clicked, also before the window
    // exists). Files that arrived earlier are handed over at once.
    void set_project_opener(std::function<void(const QString& path)> opener);

protected:
    bool event(QEvent* event) override;

private:
    std::function<void(const QString&)> _project_opener;
    QStringList _pending_projects;
};

// Sets the "Fusion" style and the dark palette (make_dark_palette over the
// style's own) on `app`.
void apply_dark_theme(QApplication& app);

// Runs `work` on the GUI thread once `window` has painted its first frame (the
// start-up work that frame does not need). Nothing runs if the window goes first.
void run_after_first_paint(QWidget* window, std::function<void()> work);

}  // namespace qw
