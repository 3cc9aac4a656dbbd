// The waits of a command on the window's thread (name lookups, connecting, the transfer) go
// through here, so that the window can keep answering the desktop while they last: the owner
// of the thread sets a hook, and every wait calls it between slices of at most kServeInterval.
// This file knows nothing of the window: the hook is whatever the window layer sets.
#pragma once

#include "platform/exception.h"

#include <chrono>
#include <functional>
#include <poll.h>

namespace platform {

/// The longest a wait goes without calling the hook.
constexpr std::chrono::milliseconds kServeInterval{40};

/// Called during every wait, on the waiting thread. It returns false when the command that waits
/// is to be given up (the window is closing); the wait then raises EAbort. An empty hook (the
/// default) serves nothing and never gives up.
void SetWaitHook(std::function<bool()> hook);

/// Calls the hook when kServeInterval has passed since it was last called; raises EAbort when it
/// says to give up. Loops that wait by other means call it at least every kServeInterval.
void ServeWaitHook();

/// Milliseconds until the hook is due (0: now; kServeInterval when there is none): the most a
/// loop that calls ServeWaitHook after each wait may wait at a time, so that the hook is not
/// late by a wait that ended just before it was due.
int MsUntilServe();

/// poll(2) that serves the hook at least every kServeInterval while it waits: at most `timeoutMs`
/// (-1: no bound), returning as poll does (EINTR is retried, not returned). Raises EAbort when
/// the hook says to give up.
int ServedPoll(pollfd* fds, nfds_t count, int timeoutMs);

}  // namespace platform
