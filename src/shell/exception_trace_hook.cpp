#include "shell/exception_trace_hook.h"

#include <cstddef>  // defines the library macros tested below

// Linked into the quiltwick program only (see CMakeLists.txt): records the call
// stack of every C++ throw, so that the log can show where an
// exception came from after the stack has been unwound. This wraps the C++
// runtime's throw entry point and hands on to the real one at once; the cost is
// one backtrace() per throw. The records live in a small ring: an exception
// logged long after many later throws simply gets the trace of where it was
// logged instead.

// Sanitizer runtimes wrap the throw entry point themselves: leave it to them.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define QW_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QW_SANITIZED 1
#endif

#if defined(__linux__) && defined(__GLIBCXX__) && !defined(QW_SANITIZED) && !defined(QUILTWICK_NO_THROW_TRACE)

#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <typeinfo>

namespace {

struct ThrowRecord {
    const void* object = nullptr;
    int depth = 0;
    void* frames[qw::detail::MAX_TRACE_FRAMES] = {};
};

constexpr unsigned RING_SIZE = 64;

// Plain statics: usable from the first throw of static initialisation on,
// nothing to destroy at exit.
constinit std::mutex g_ring_mutex;
constinit ThrowRecord g_ring[RING_SIZE];
constinit unsigned long g_next = 0;

// Not inlined, so that the two frames to leave out are always this function
// and __cxa_throw.
[[gnu::noinline]] void record_throw(const void* object) {
    constexpr int OWN_FRAMES = 2;
    void* frames[qw::detail::MAX_TRACE_FRAMES + OWN_FRAMES];
    const int depth = backtrace(frames, qw::detail::MAX_TRACE_FRAMES + OWN_FRAMES);
    std::lock_guard lock(g_ring_mutex);
    ThrowRecord& r = g_ring[g_next % RING_SIZE];
    ++g_next;
    r.object = object;
    r.depth = std::max(0, depth - OWN_FRAMES);
    std::memcpy(r.frames, frames + OWN_FRAMES, sizeof(void*) * size_t(r.depth));
}

using ThrowFn = void (*)(void*, std::type_info*, void (*)(void*));

ThrowFn real_throw() {
    static const ThrowFn fn = reinterpret_cast<ThrowFn>(dlsym(RTLD_NEXT, "__cxa_throw"));
    return fn;
}

}  // namespace

extern "C" [[noreturn]] void __cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
    const ThrowFn next = real_throw();
    if (!next) std::abort();  // no C++ runtime below us: cannot happen with a linked libstdc++
    record_throw(object);
    next(object, type, destroy);
    __builtin_unreachable();
}

namespace {

int lookup_recorded_frames(const void* object, void** frames, int max_frames) {
    if (!object) return 0;
    std::lock_guard lock(g_ring_mutex);
    // Newest first: an address may be reused by a later exception, and the
    // newest throw at an address is the one whose object still lives there.
    const unsigned long count = std::min<unsigned long>(g_next, RING_SIZE);
    for (unsigned long i = 1; i <= count; ++i) {
        const ThrowRecord& r = g_ring[(g_next - i) % RING_SIZE];
        if (r.object != object) continue;
        const int n = std::min(r.depth, max_frames);
        std::memcpy(frames, r.frames, sizeof(void*) * size_t(n));
        return n;
    }
    return 0;
}

// Hands the lookup to exception_trace.cpp when this object is linked in.
[[maybe_unused]] const bool g_installed = (qw::detail::install_throw_frame_lookup(&lookup_recorded_frames), true);

}  // namespace

#endif
