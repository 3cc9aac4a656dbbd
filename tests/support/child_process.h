// Servers the tests and benchmarks start as processes of their own.
#pragma once

#include <sys/types.h>

/// Forks as fork() does, but the child is killed when the process that forked it ends, also
/// when a test is killed for running over its time: no server is left running after it.
pid_t ForkTiedToParent();

/// Asks the child `pid` to end (SIGTERM), kills it when it has not within 2 s, and reaps it;
/// `pid` is then -1. Does nothing when `pid` is not above 0.
void StopChild(pid_t& pid);
