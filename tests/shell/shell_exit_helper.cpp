// Helper process for test_shell: an exception escaping the start-up steps or a
// thread, with the program's exception hook installed. The log goes to the
// folder given as the second argument.

#include "shell/exception_hook.h"
#include "shell/log.h"

#include <QString>

#include <cstdio>
#include <stdexcept>
#include <thread>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    qw::init_logging(QString::fromLocal8Bit(argv[2]), false);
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
