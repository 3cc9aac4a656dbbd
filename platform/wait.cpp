/*
 * Keeps one process-wide hook and when it last ran; ServeWaitHook rate-limits calls to it,
 * ServeDue tells a wait when it is next due, and ServedPoll slices poll so the hook runs between
 * slices.
 */
#include "platform/wait.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace platform {
namespace {

struct Hook {
    std::function<bool()> serve;
    Clock::time_point last;  // when it was last called
};

Hook& TheHook() {
    static Hook hook;
    return hook;
}

}  // namespace

void SetWaitHook(std::function<bool()> hook) {
    TheHook().serve = std::move(hook);
    // A new hook is first called a full interval after it is set.
    TheHook().last = Clock::now();
}

void ServeWaitHook() {
    Hook& hook = TheHook();
    if (!hook.serve) return;
    const Clock::time_point now = Clock::now();
    if (now - hook.last < kServeInterval) return;
    hook.last = now;
    const bool goOn = hook.serve();
    // Timed again after the call, so the hook's own running time does not count toward the next
    // interval.
    hook.last = Clock::now();
    if (!goOn) throw EAbort("Operation aborted");
}

Clock::time_point ServeDue() {
    const Hook& hook = TheHook();
    const Clock::time_point now = Clock::now();
    if (!hook.serve) return now + kServeInterval;
    // An overdue hook gives now, so the next poll returns at once; a due time is never more than
    // one interval ahead.
    return std::clamp(hook.last + kServeInterval, now, now + kServeInterval);
}

int ServedPoll(pollfd* fds, nfds_t count, const Deadline& until) {
    for (;;) {
        const Deadline slice = until.Before(ServeDue());
        const int ready = poll(fds, count, slice.LeftMs());
        // The hook may change errno; the EINTR check needs poll's own.
        const int error = errno;
        ServeWaitHook();
        errno = error;
        if (ready < 0 && errno == EINTR) continue;
        if (ready != 0 || until.Passed()) return ready;
    }
}

}  // namespace platform
