// The name services the resolver asks, each within a deadline on the calling thread: the hosts
// file, DNS through c-ares, multicast DNS through avahi-daemon.
#pragma once

#include "platform/deadline.h"
#include "platform/net/address.h"

#include <poll.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace net {

using platform::Clock;
using platform::Deadline;

struct ResolverConfig;

/// Once one address family has answered, how long the other is waited for before the lookup
/// goes on with what it has (RFC 8305's Resolution Delay).
constexpr std::chrono::milliseconds kResolutionDelay{50};

/// The answer of a lookup that is still due once the lookup has gone on without it: the race
/// of the addresses in hand waits on it beside its connection attempts and takes its addresses
/// when they come (RFC 8305, sections 3 and 5).
class LateAnswers {
public:
    virtual ~LateAnswers() = default;
    /// Whether an answer is still due.
    virtual bool Due() const = 0;
    /// Appends the sockets it waits on to `fds`; lowers `until` to when it next needs a turn.
    virtual void Watch(std::vector<pollfd>& fds, Deadline& until) const = 0;
    /// Handles what happened on `fds` (those Watch appended, with their revents), or the time
    /// that passed; returns the addresses that came.
    virtual std::vector<SocketAddress> Take(const pollfd* fds, std::size_t count) = 0;
};

/// What one service said about a name.
struct Answer {
    enum class Outcome {
        Found,        // `addresses`, and maybe `late`
        NotFound,     // the name has no address there: `why` says what the service answered, if it says more
        Unavailable,  // the service could not be asked, or gave up itself: `why`
        TimedOut,     // the deadline passed first: `why` names who did not answer
        Failed,       // any other failure: `why`
    };
    Outcome outcome = Outcome::TimedOut;
    std::vector<SocketAddress> addresses;
    std::string why;
    std::unique_ptr<LateAnswers> late;  // for Found: the family still due
};

/// The hosts file at `path` (see HostsFileAddresses).
Answer LookUpHostsFile(const std::string& path, const std::string& name, int port);
/// The name servers of `config`, asked through c-ares for each name Candidates gives in turn,
/// one question per family; once one family has addresses, the other is waited for
/// kResolutionDelay and then left to come late. The first name with an address of either family
/// is the one: every address comes from it. A name the server has no address for, answers
/// SERVFAIL or REFUSED for, or does not answer in its own time, moves on to the next.
Answer LookUpDns(const std::string& name, int port, const ResolverConfig& config, const Deadline& deadline);
/// avahi-daemon, over its socket at `socketPath`, one question per family asked for; once one
/// family has an address, the other is waited for kResolutionDelay at most. A link-local IPv6
/// address gets the scope of the interface it was found on, and is no answer when avahi-daemon
/// names none (interface 0).
Answer LookUpMdns(const std::string& socketPath, const std::string& name, int port, bool ipv4, bool ipv6,
                  const Deadline& deadline);

}  // namespace net
