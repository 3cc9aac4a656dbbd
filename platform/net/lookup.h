// The name services the resolver asks, each within a deadline on the calling thread: the hosts
// file and DNS through c-ares, multicast DNS through avahi-daemon.
#pragma once

#include "platform/deadline.h"
#include "platform/net/address.h"

#include <chrono>
#include <string>
#include <vector>

namespace net {

using platform::Clock;
using platform::Deadline;

/// Once one address family has answered, how long the other is waited for before the lookup
/// goes on with what it has (RFC 8305's Resolution Delay).
constexpr std::chrono::milliseconds kResolutionDelay{50};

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

}  // namespace net
