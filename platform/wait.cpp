#include "platform/wait.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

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
    TheHook().last = Clock::now();
}

void ServeWaitHook() {
    Hook& hook = TheHook();
    if (!hook.serve) return;
    const Clock::time_point now = Clock::now();
    if (now - hook.last < kServeInterval) return;
    hook.last = now;
    const bool goOn = hook.serve();
    hook.last = Clock::now();
    if (!goOn) throw EAbort("Operation aborted");
}

int MsUntilServe() {
    const Hook& hook = TheHook();
    if (!hook.serve) return int(kServeInterval.count());
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(hook.last + kServeInterval - Clock::now());
    return int(std::clamp<long long>(left.count(), 0, kServeInterval.count()));
}

int ServedPoll(pollfd* fds, nfds_t count, int timeoutMs) {
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        const Clock::time_point now = Clock::now();
        long long wait = MsUntilServe();
        if (timeoutMs >= 0)
            wait = std::min(wait, std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(until - now).count()));
        const int ready = poll(fds, count, int(wait));
        const int error = errno;
        ServeWaitHook();
        errno = error;
        if (ready < 0 && errno == EINTR) continue;
        if (ready != 0 || (timeoutMs >= 0 && Clock::now() >= until)) return ready;
    }
}

}  // namespace platform
