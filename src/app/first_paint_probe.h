#pragma once

// Start-up timing for bench/startup: when QUILTWICK_BENCH_FIRST_PAINT is set,
// the program prints "first-paint" on standard output once the window has
// painted for the first time, and quits. Header-only so that the benchmark's
// bare reference window uses the very same probe.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdio>

namespace qw {

inline constexpr const char* FIRST_PAINT_ENV = "QUILTWICK_BENCH_FIRST_PAINT";

// With the same variable set, marks a start-up phase on standard output as
// "phase NAME NS", NS being the steady clock's nanoseconds (the benchmark reads
// the same clock when it launches the program).
inline void bench_phase(const char* name) {
    static const bool on = !qEnvironmentVariableIsEmpty(FIRST_PAINT_ENV);
    if (!on) return;
    const long long ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    std::fprintf(stdout, "phase %s %lld\n", name, ns);
    std::fflush(stdout);
}

class FirstPaintProbe final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!fired_ && event->type() == QEvent::Paint) {
            fired_ = true;
            // After this paint has finished: the frame is complete then.
            QTimer::singleShot(0, qApp, [] {
                bench_phase("painted");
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
