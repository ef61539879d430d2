#pragma once

#include <exception>
#include <functional>

// The process-wide hook for exceptions that nothing else caught.
namespace qw {

// Logs CRITICAL "Unhandled exception caught:" followed by the exception's type,
// text and stack trace, and returns. Never throws.
void handle_exception(const std::exception_ptr& error);

// Makes handle_exception the std::terminate handler (an exception escaping a
// thread or a noexcept function): the record is written, then the process aborts.
// Ctrl+C keeps the platform's default handling and is not logged.
void install_exception_hook();

// Runs the start-up steps; an exception escaping them is handed to
// handle_exception and ends the run with exit status 1.
int run_guarded(const std::function<int()>& steps);

}  // namespace qw
