#pragma once

#include <QStringList>

#include <exception>

// Stack traces for exception records in the log. On Linux with libstdc++ the
// call stack is recorded when an exception is thrown, so a record shows where
// it came from rather than where it was caught; elsewhere the trace is taken
// where the record is written.
namespace qw {

// The demangled type name of the exception held by `error` ("unknown exception"
// when it is not a class type we can name).
QString exception_type_name(const std::exception_ptr& error);
// The exception's text (what()), "" when it has none.
QString exception_text(const std::exception_ptr& error);

// Frames of the stack trace of `error`, most recent call first, one line each
// ("#0 function in module"). When no trace was recorded at the throw, the frames
// of the caller are returned and `at_throw` (when given) is set to false.
QStringList exception_stack_trace(const std::exception_ptr& error, bool* at_throw = nullptr);

// Frames of the current call stack, most recent call first, without this function.
QStringList current_stack_trace(int skip = 0);

}  // namespace qw
