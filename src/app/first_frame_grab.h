#pragma once

// Start-up checks: with QUILTWICK_BENCH_FIRST_FRAME naming a PNG file, the
// window's first painted frame is saved there, as the platform holds it (under
// the offscreen platform, the backing store's picture). Two builds' files show
// whether a start-up change altered what the user first sees.

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace qw {

inline constexpr const char* FIRST_FRAME_ENV = "QUILTWICK_BENCH_FIRST_FRAME";

class FirstFrameGrab final : public QObject {
public:
    FirstFrameGrab(QWidget* window, QString path) : QObject(window), _window(window), _path(std::move(path)) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (!_fired && event->type() == QEvent::Paint) {
            _fired = true;
            // After this paint has finished: the frame is complete then.
            QTimer::singleShot(0, this, [this] {
                QScreen* screen = _window->screen() ? _window->screen() : QGuiApplication::primaryScreen();
                if (screen) screen->grabWindow(_window->winId()).save(_path, "PNG");
            });
        }
        return false;
    }

private:
    QWidget* _window;
    QString _path;
    bool _fired = false;
};

// Install after install_first_paint_probe: the filter installed last sees the
// paint first, so the frame is saved before the probe ends the program.
inline void install_first_frame_grab(QWidget* window) {
    const QString path = qEnvironmentVariable(FIRST_FRAME_ENV);
    if (path.isEmpty()) return;
    window->installEventFilter(new FirstFrameGrab(window, path));
}

}  // namespace qw
