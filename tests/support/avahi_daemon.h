// A private avahi-daemon for tests of .local names. It runs in a network and mount namespace of
// its own (loopback only, multicast on), so the machine's network never sees its multicast DNS
// and no daemon of the system is touched; it publishes the static hosts given as its
// /etc/avahi/hosts and answers on a socket in a temporary folder. It needs the right to make
// namespaces (root, as CI runs), avahi-daemon and ip (iproute2).
#pragma once

#include <string>

class AvahiDaemon {
public:
    /// Starts the daemon with `hosts` ("127.0.0.2 cam.local\n") as its static hosts and waits
    /// until it answers; when it cannot, Reason() says why.
    explicit AvahiDaemon(const std::string& hosts);
    ~AvahiDaemon();
    AvahiDaemon(const AvahiDaemon&) = delete;
    AvahiDaemon& operator=(const AvahiDaemon&) = delete;

    /// Empty while it runs; else why the test cannot use it.
    const std::string& Reason() const { return reason_; }
    /// Where it answers, as the client's avahi socket setting takes it.
    std::string Socket() const { return dir_ + "/avahi-daemon/socket"; }
    /// The daemon's process while it runs, else -1.
    int Pid() const { return pid_; }

private:
    void Stop();

    std::string dir_;
    int pid_ = -1;
    std::string reason_;
};
