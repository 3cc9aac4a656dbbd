// The waits of a command on the window's thread (name lookups, connecting, the transfer) go
// through here, so that the window can keep answering the desktop while they last: the owner
// of the thread sets a hook, and every wait calls it between slices of at most kServeInterval.
// This file knows nothing of the window: the hook is whatever the window layer sets.
#pragma once

#include "platform/deadline.h"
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

/// When the hook is next due (kServeInterval from now when none is set): the longest a loop
/// that calls ServeWaitHook after each wait may wait at a time, so that the hook is not late by
/// a wait that ended just before it was due.
Clock::time_point ServeDue();

/// poll(2) that serves the hook at least every kServeInterval while it waits, until `until` at
/// the latest, returning as poll does (EINTR is retried, not returned; 0 once `until` has
/// passed). Raises EAbort when the hook says to give up.
int ServedPoll(pollfd* fds, nfds_t count, const Deadline& until);

}  // namespace platform
