#include "app/application.h"

#include "shell/exception_hook.h"
#include "shell/palette.h"

#include <QFileInfo>
#include <QFileOpenEvent>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>

#include <utility>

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

void QuiltwickApplication::set_project_opener(std::function<void(const QString&)> opener) {
    _project_opener = std::move(opener);
    if (!_project_opener) return;
    const QStringList pending = std::exchange(_pending_projects, {});
    for (const QString& path : pending) _project_opener(path);
}

bool QuiltwickApplication::event(QEvent* event) {
    if (event->type() == QEvent::FileOpen) {
        const QString path = static_cast<QFileOpenEvent*>(event)->file();
        // Only project files; anything else the system offers is not ours to open.
        if (QFileInfo(path).suffix().compare(QStringLiteral("quiltwick"), Qt::CaseInsensitive) != 0) return false;
        if (_project_opener) _project_opener(path);
        else _pending_projects.append(path);
        return true;
    }
    return QApplication::event(event);
}

void apply_dark_theme(QApplication& app) {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setPalette(make_dark_palette(QApplication::palette()));
}

namespace {

// Child of the window; gone with it or after its one run.
class AfterFirstPaint final : public QObject {
public:
    AfterFirstPaint(QWidget* window, std::function<void()> work) : QObject(window), _work(std::move(work)) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !_posted) {
            _posted = true;
            watched->removeEventFilter(this);
            // After the paint has finished: the frame is complete then.
            QTimer::singleShot(0, this, [this] {
                _work();
                deleteLater();
            });
        }
        return false;
    }

private:
    std::function<void()> _work;
    bool _posted = false;
};

}  // namespace

void run_after_first_paint(QWidget* window, std::function<void()> work) {
    new AfterFirstPaint(window, std::move(work));
}

}  // namespace qw

#include "moc_application.cpp"  // compiled here rather than in a file of its own
