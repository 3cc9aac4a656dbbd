// The signals that ask the program to end from outside its windows: SIGTERM (the session's end,
// `kill`), SIGHUP (the terminal or the session gone) and SIGINT (Ctrl+C in the terminal that
// started it). Left to their default, they kill the program where it stands, a transfer halfway
// and the exit status the signal's. Caught, they end it as the session manager's end of the
// session does.
#pragma once

#include <csignal>
#include <iterator>
#include <memory>

class QSocketNotifier;

/// While it lives, each of the signals sends the application a Quit, as the session manager's
/// end of the session does: the windows close (a command under way is given up first and the
/// window closes as it ends), the event loop ends and the run returns as usual. The handler only
/// writes a byte to a pipe, which the event loop watches (and so does every wait of a command,
/// which serves the loop): it is safe at any moment and starts no thread. A signal the program
/// was started with ignored (SIGHUP under nohup, SIGINT in a shell's background job) stays
/// ignored. The signals' earlier handling comes back when it goes.
class EndSignals {
public:
    EndSignals();
    ~EndSignals();
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

private:
    static constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

    void Arrived();

    int pipe_[2] = {-1, -1};  // read end, write end
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction previous_[std::size(kSignals)] = {};
    bool caught_[std::size(kSignals)] = {};
};
