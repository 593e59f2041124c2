// Linked into the test programs of the ThreadSanitizer build only.
//
// Qt 6.4's QProcess starts a child with clone(CLONE_VM | CLONE_VFORK), so the child shares the
// parent's memory until it execs. ThreadSanitizer's clone interceptor does its after-fork
// bookkeeping in that shared memory and so marks the parent itself as the child of a
// multi-threaded fork: the parent's next new thread ends the run. Later Qt versions give up vfork
// under the sanitizers; here such a request becomes a plain fork-like clone, which the
// interceptor handles, and the child execs as before.

#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int clone(int (*function)(void*), void* stack, int flags, void* argument, ...) noexcept {
    std::va_list rest;
    va_start(rest, argument);
    auto* parent_tid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    auto* child_tid = va_arg(rest, pid_t*);
    va_end(rest);

    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    // The sanitizer's interceptor: the next definition after this program's.
    static const auto intercepted_clone = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    constexpr int vfork_flags = CLONE_VM | CLONE_VFORK;
    if ((flags & vfork_flags) == vfork_flags) {
        flags &= ~vfork_flags;
    }
    return intercepted_clone(function, stack, flags, argument, parent_tid, tls, child_tid);
}
