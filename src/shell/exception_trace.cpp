/*
 * Turns an exception_ptr into the parts of a log record: a demangled type name, its what() text
 * and one line per stack frame. When the throw recorder is linked in, it registers a lookup from a
 * static initialiser. exception_stack_trace asks that lookup for the frames kept under the thrown
 * object's address, and falls back to the stack at the call when it gets none. Where cxxabi or
 * execinfo are absent, names stay mangled and traces come back empty.
 */
#include "shell/exception_trace.h"

#include "shell/exception_trace_hook.h"

#include <QFileInfo>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <typeinfo>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define QW_HAVE_CXXABI 1
#endif
#if __has_include(<execinfo.h>) && __has_include(<dlfcn.h>)
#include <dlfcn.h>
#include <execinfo.h>
#define QW_HAVE_BACKTRACE 1
#endif

namespace qw {

namespace detail {
namespace {
// Null until a recorder installs itself; atomic because that store happens during static
// initialisation, while lookups may come from any thread.
std::atomic<ThrowFrameLookup> g_throw_frame_lookup{nullptr};
}  // namespace

void install_throw_frame_lookup(ThrowFrameLookup lookup) { g_throw_frame_lookup.store(lookup); }

int recorded_throw_frames(const void* object, void** frames, int max_frames) {
    const ThrowFrameLookup lookup = g_throw_frame_lookup.load();
    // With no recorder installed this reports zero frames, which sends exception_stack_trace to
    // the current stack.
    return lookup ? lookup(object, frames, max_frames) : 0;
}

bool throw_recording_available() { return g_throw_frame_lookup.load() != nullptr; }

}  // namespace detail

namespace {

QString demangle(const char* name) {
    if (!name) return QString();
#ifdef QW_HAVE_CXXABI
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, hence free as the deleter; a nonzero status (a
    // name that is not mangled) falls through to the raw name.
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    if (status == 0 && out) return QString::fromUtf8(out.get());
#endif
    return QString::fromUtf8(name);
}

#ifdef QW_HAVE_BACKTRACE
QString describe_frame(int index, void* address) {
    Dl_info info{};
    QString where;
    // dladdr gives the module and, when it can, the nearest symbol: an address 0x40 past a
    // symbol's start prints as "name + 0x40 in module"; with no symbol, the offset is from the
    // module's load base.
    if (dladdr(address, &info) && info.dli_fname) {
        const QString module = QFileInfo(QString::fromUtf8(info.dli_fname)).fileName();
        const auto addr = reinterpret_cast<quintptr>(address);
        if (info.dli_sname && info.dli_saddr) {
            const quintptr offset = addr - reinterpret_cast<quintptr>(info.dli_saddr);
            where = QStringLiteral("%1 + 0x%2 in %3")
                        .arg(demangle(info.dli_sname), QString::number(offset, 16), module);
        } else {
            const quintptr offset = addr - reinterpret_cast<quintptr>(info.dli_fbase);
            where = QStringLiteral("%1 + 0x%2").arg(module, QString::number(offset, 16));
        }
    } else {
        where = QStringLiteral("0x%1").arg(QString::number(reinterpret_cast<quintptr>(address), 16));
    }
    return QStringLiteral("#%1 %2").arg(index).arg(where);
}

QStringList describe_frames(void* const* frames, int count) {
    QStringList lines;
    for (int i = 0; i < count; ++i) lines << describe_frame(i, frames[i]);
    return lines;
}
#endif

// The thrown object behind an exception_ptr. libstdc++ keeps exactly that
// pointer as the exception_ptr's only member.
const void* thrown_object(const std::exception_ptr& error) {
#if defined(__GLIBCXX__)
    // The single pointer read out is the address __cxa_throw received, the same key the recorder
    // files its record under.
    static_assert(sizeof(std::exception_ptr) == sizeof(void*));
    const void* object = nullptr;
    std::memcpy(&object, static_cast<const void*>(&error), sizeof(object));
    return object;
#else
    Q_UNUSED(error);
    // With no object address the lookup finds nothing, so the trace is taken where the record is
    // written.
    return nullptr;
#endif
}

}  // namespace

QString exception_type_name(const std::exception_ptr& error) {
    if (!error) return QStringLiteral("unknown exception");
    try {
        // Rethrowing is the portable way to reach the held object; a std::exception gives its
        // dynamic type through typeid, anything else the runtime's current exception type.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return demangle(typeid(e).name());
    } catch (...) {
#ifdef QW_HAVE_CXXABI
        if (const std::type_info* t = abi::__cxa_current_exception_type()) return demangle(t->name());
#endif
    }
    return QStringLiteral("unknown exception");
}

QString exception_text(const std::exception_ptr& error) {
    if (!error) return QString();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QString();
}

QStringList current_stack_trace(int skip) {
#ifdef QW_HAVE_BACKTRACE
    void* frames[detail::MAX_TRACE_FRAMES + 1];
    const int depth = backtrace(frames, detail::MAX_TRACE_FRAMES + 1);
    // One spare slot holds this function's own frame: with skip 1 and depth 10, first is 2 and 8
    // lines come back; qBound keeps first within what was captured.
    const int first = qBound(0, skip + 1, depth);  // +1: this function
    return describe_frames(frames + first, depth - first);
#else
    Q_UNUSED(skip);
    return {};
#endif
}

QStringList exception_stack_trace(const std::exception_ptr& error, bool* at_throw) {
#ifdef QW_HAVE_BACKTRACE
    void* frames[detail::MAX_TRACE_FRAMES];
    const int n = detail::recorded_throw_frames(thrown_object(error), frames, detail::MAX_TRACE_FRAMES);
    if (n > 0) {
        if (at_throw) *at_throw = true;
        return describe_frames(frames, n);
    }
#endif
    if (at_throw) *at_throw = false;
    // skip 1 leaves out this function too, so the trace starts at its caller.
    return current_stack_trace(1);
}

}  // namespace qw
