// Name lookup for the HTTP client, on the calling thread and within a time limit. The name
// services are asked as the "hosts" line of nsswitch.conf orders them, as far as the resolver
// speaks them: the hosts file, DNS (as resolv.conf says) through c-ares, and multicast DNS for
// .local names through avahi-daemon when the line names an mdns module. No other module of the
// system's name service switch is asked.
#pragma once

#include "platform/deadline.h"
#include "platform/net/address.h"
#include "platform/net/lookup.h"

#include <memory>

#include <string>
#include <vector>

namespace net {

/// What a lookup found: the addresses in hand, in the order to try them, and what is still due.
struct Resolution {
    std::vector<SocketAddress> addresses;
    std::unique_ptr<LateAnswers> late;  // the family still due from DNS, or none
};

/// Every address of `host` (a name, or an IPv4 or IPv6 literal without brackets, maybe with a
/// zone: "fe80::1%eth0", "fe80::1%2") with TCP port `port`, sorted as SortByDestination says.
/// Literals are taken as they are; "localhost" and names under it are the loopback addresses,
/// IPv4 first; other names go to the name services in their ASCII form (see AsciiHostName), to
/// avahi-daemon as typed, giving up at `deadline` (none: the services' own time-outs), which is
/// the connect time-out of `timeoutMs` that the messages name. Raises an Exception naming the
/// host and, where a service said or failed to say something, what it was.
Resolution Resolve(const std::string& host, int port, const platform::Deadline& deadline, int timeoutMs);

/// For tests: the name servers to ask ("127.0.0.1:5353,[fe80::1%lo]:53") instead of those
/// resolv.conf names; "" goes back to those.
void SetNameServers(std::string servers);

/// For tests: the resolv.conf to read instead of /etc/resolv.conf; "" goes back to that.
void SetResolvConf(std::string path);

/// For tests: the nsswitch.conf to follow, avahi-daemon's socket and the hosts file instead of
/// the system's (/etc/nsswitch.conf, /run/avahi-daemon/socket, /etc/hosts); "" goes back to the
/// system's.
void SetNameServiceFiles(std::string nsswitchConf, std::string avahiSocket, std::string hostsFile = "");

}  // namespace net
