// The name services the resolver asks, each within a deadline on the calling thread: the hosts
// file and DNS through c-ares, multicast DNS through avahi-daemon.
#pragma once

#include "platform/http/socket.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace http {

using Clock = std::chrono::steady_clock;

/// Once one address family has answered, how long the other is waited for before the lookup
/// goes on with what it has (RFC 8305's Resolution Delay).
constexpr std::chrono::milliseconds kResolutionDelay{50};

/// When a wait must end; none: when the services end it themselves.
struct Deadline {
    std::optional<Clock::time_point> at;

    static Deadline In(int ms) { return ms > 0 ? Deadline{Clock::now() + std::chrono::milliseconds(ms)} : Deadline{}; }
    bool Passed(Clock::time_point now) const { return at && now >= *at; }
    /// The earlier of this deadline and `other`.
    Deadline Before(Clock::time_point other) const { return {at ? std::min(*at, other) : other}; }
    /// `wait` milliseconds (-1: no bound) cut to what is left at `now`, rounded up.
    long long Cap(long long wait, Clock::time_point now) const {
        if (!at) return wait;
        const long long left = std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(*at - now).count());
        return wait < 0 ? left : std::min(wait, left);
    }
};

/// What one service said about a name.
struct Answer {
    enum class Outcome {
        Found,        // `addresses`
        NotFound,     // the name has no address there
        Unavailable,  // the service could not be asked, or gave up itself: `why`
        TimedOut,     // the deadline passed first: `why` names who did not answer
        Failed,       // any other failure: `why`
    };
    Outcome outcome = Outcome::TimedOut;
    std::vector<SocketAddress> addresses;  // IPv6 first, each family in the service's order
    std::string why;
};

/// The hosts file, asked for both families at once, through c-ares.
Answer LookUpHostsFile(const std::string& name, int port, const Deadline& deadline);
/// The name servers resolv.conf names (or SetNameServers's), asked through c-ares one question
/// per family; once one family has addresses, the other is waited for kResolutionDelay at most.
Answer LookUpDns(const std::string& name, int port, const Deadline& deadline);
/// avahi-daemon, over its socket at `socketPath`, one question per family asked for; once one
/// family has an address, the other is waited for kResolutionDelay at most. A link-local IPv6
/// address gets the scope of the interface it was found on.
Answer LookUpMdns(const std::string& socketPath, const std::string& name, int port, bool ipv4, bool ipv6,
                  const Deadline& deadline);

}  // namespace http
