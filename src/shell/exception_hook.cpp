#include "shell/exception_hook.h"

#include "shell/log.h"

#include <cstdlib>

namespace qw {
namespace {

[[noreturn]] void on_terminate() {
    // Reached for an exception that left a thread or a noexcept function, or
    // for std::terminate called directly (no current exception then).
    handle_exception(std::current_exception());
    shutdown_logging();  // flush before the abort
    std::abort();
}

}  // namespace

void handle_exception(const std::exception_ptr& error) {
    try {
        log_exception(LogLevel::Critical, QStringLiteral("Unhandled exception caught:"), error);
    } catch (...) {
        // The hook must not fail: a failing log leaves nothing else to tell.
    }
}

void install_exception_hook() { std::set_terminate(on_terminate); }

int run_guarded(const std::function<int()>& steps) {
    try {
        return steps();
    } catch (...) {
        handle_exception(std::current_exception());
        shutdown_logging();
        return 1;
    }
}

}  // namespace qw
