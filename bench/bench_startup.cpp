// Start-up benchmark: wall time from launching a program to its first painted
// window frame, for Quiltwick and for a bare Qt window linking the same Qt
// modules (the floor any Qt Widgets application pays). The two are launched
// alternately in the same run; the medians and their ratio are printed.
//
//   bench_startup [--runs N] [--program PATH] [--floor PATH]
//
// Both programs mark their start-up phases; the median step of each phase is
// printed for both, to show where the difference lies.
//
// A third figure, the bare window with a media player (startup_floor
// --with-player), shows how much of the difference the multimedia back end's
// start alone accounts for.
//
// Each program is started with QUILTWICK_BENCH_FIRST_PAINT=1 (it prints
// "first-paint" at its first paint and quits), the offscreen platform unless
// QT_QPA_PLATFORM is set, and a temporary HOME shared by all runs.

#include "app/first_paint_probe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// Milliseconds from the launch to each phase the program marked ("main",
// "application", "window", "shown", "painted") and to "first-paint".
using Phases = std::map<std::string, double>;

std::optional<Phases> time_to_first_paint(const QString& program, const QStringList& args,
                                          const QProcessEnvironment& env) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    // The programs mark their phases on the same steady clock.
    const long long launched =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    process.start(program, args);
    if (!process.waitForStarted(10000)) return std::nullopt;
    QByteArray out;
    std::optional<Phases> phases;
    while (!phases && timer.elapsed() < 30000) {
        if (!process.waitForReadyRead(100) && process.state() == QProcess::NotRunning) break;
        out += process.readAllStandardOutput();
        if (out.contains("first-paint\n")) {
            phases = Phases{{"first-paint", double(timer.nsecsElapsed()) / 1e6}};
            for (const QByteArray& line : out.split('\n')) {
                const QList<QByteArray> f = line.split(' ');
                if (f.size() == 3 && f[0] == "phase") (*phases)[f[1].toStdString()] = double(f[2].toLongLong() - launched) / 1e6;
            }
        }
    }
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(2000);
    }
    return phases;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 15;
    QString program = QStringLiteral(QUILTWICK_PROGRAM);
    QString floor = QStringLiteral(FLOOR_PROGRAM);
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--runs")) runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--program")) program = args[i + 1];
        else if (args[i] == QLatin1String("--floor")) floor = args[i + 1];
    }

    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(qw::FIRST_PAINT_ENV), QStringLiteral("1"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/.cache"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM"))) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    std::vector<Phases> real_runs, floor_runs;
    std::vector<double> real_ms, floor_ms, player_ms;
    constexpr int WARM_UP = 2;  // fill the disk cache and create the working folders first
    for (int i = 0; i < WARM_UP + runs; ++i) {
        const auto f = time_to_first_paint(floor, {}, env);
        const auto r = time_to_first_paint(program, {}, env);
        const auto p = time_to_first_paint(floor, {QStringLiteral("--with-player")}, env);
        if (!f || !r || !p) {
            std::fprintf(stderr, "bench_startup: %s did not paint a window\n", qPrintable(!r ? program : floor));
            return 1;
        }
        if (i < WARM_UP) continue;
        floor_runs.push_back(*f);
        real_runs.push_back(*r);
        floor_ms.push_back(f->at("first-paint"));
        real_ms.push_back(r->at("first-paint"));
        player_ms.push_back(p->at("first-paint"));
    }

    const double real = median(real_ms);
    const double bare = median(floor_ms);
    const double player = median(player_ms);
    std::printf("Start-up to first painted frame, median of %d runs (%s platform):\n", runs,
                qPrintable(env.value(QStringLiteral("QT_QPA_PLATFORM"))));
    std::printf("  quiltwick:        %8.1f ms  (min %.1f, max %.1f)\n", real,
                *std::min_element(real_ms.begin(), real_ms.end()), *std::max_element(real_ms.begin(), real_ms.end()));
    std::printf("  bare Qt window:   %8.1f ms  (min %.1f, max %.1f)\n", bare,
                *std::min_element(floor_ms.begin(), floor_ms.end()),
                *std::max_element(floor_ms.begin(), floor_ms.end()));
    std::printf("  ratio:            %8.2f x   (target: at most 1.50 x)\n", real / bare);
    std::printf("  for reference, bare window with a media player, audio output and video widget:\n");
    std::printf("                    %8.1f ms  (%.2f x the bare window)\n", player, player / bare);

    // Where the time goes: each phase's median step from the one before it.
    const auto phase_median = [](const std::vector<Phases>& all, const std::string& name) {
        std::vector<double> v;
        for (const Phases& p : all)
            if (const auto it = p.find(name); it != p.end()) v.push_back(it->second);
        return v.empty() ? -1.0 : median(v);
    };
    const std::pair<const char*, const char*> steps[] = {
        {"main", "launch to main(): loading the libraries"},
        {"application", "application object, style, palette"},
        {"window", "window built: fonts, style sheets, panels"},
        {"shown", "show(): polish and layout"},
        {"painted", "first paint"},
    };
    std::printf("Phases, median step from the one before (ms):  quiltwick  bare window\n");
    double real_before = 0, floor_before = 0;
    for (const auto& [name, what] : steps) {
        const double r = phase_median(real_runs, name);
        const double f = phase_median(floor_runs, name);
        if (r < 0 || f < 0) continue;
        std::printf("  %-44s %9.1f  %11.1f\n", what, r - real_before, f - floor_before);
        real_before = r;
        floor_before = f;
    }
    return 0;
}
