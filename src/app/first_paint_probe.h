#pragma once

// Start-up timing for bench/startup: when QUILTWICK_BENCH_FIRST_PAINT is set,
// the program prints "first-paint" on standard output once the window has
// painted for the first time, and quits. Header-only so that the benchmark's
// bare reference window uses the very same probe.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <cstdio>

namespace qw {

inline constexpr const char* FIRST_PAINT_ENV = "QUILTWICK_BENCH_FIRST_PAINT";

class FirstPaintProbe final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!fired_ && event->type() == QEvent::Paint) {
            fired_ = true;
            // After this paint has finished: the frame is complete then.
            QTimer::singleShot(0, qApp, [] {
                std::fputs("first-paint\n", stdout);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool fired_ = false;
};

// Watches `window` when the benchmark asked for it; does nothing otherwise.
inline void install_first_paint_probe(QObject* window) {
    if (qEnvironmentVariableIsEmpty(FIRST_PAINT_ENV)) return;
    window->installEventFilter(new FirstPaintProbe(window));
}

}  // namespace qw
