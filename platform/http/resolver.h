// Name lookup for the HTTP client, on the calling thread and within a time limit. The system's
// getaddrinfo waits as long as resolv.conf says (three tries of 30 s each are allowed there),
// and only a thread could cut it short; c-ares reads the same hosts file and resolv.conf, asks
// the same name servers, and lets us wait for its answers ourselves. It knows no other name
// services of the system (the name service switch's modules, such as multicast DNS for .local
// names): a camera known only to those is reached by its address.
#pragma once

#include "platform/http/socket.h"

#include <string>
#include <vector>

namespace http {

/// Every address of `host` (a name, or an IPv4 or IPv6 literal without brackets) with TCP port
/// `port`, in the order to try them. Literals are taken as they are; "localhost" and names under
/// it are the loopback addresses; other names are looked up in the hosts file and with the
/// system's name servers, giving up after `timeoutMs` (0 or less: the resolver's own time-outs).
/// Raises an Exception: "Host '<host>' not found", "Host '<host>' not found: the name server did
/// not answer[ within <timeoutMs> ms]", or "Host '<host>' could not be resolved: <reason>".
std::vector<SocketAddress> Resolve(const std::string& host, int port, int timeoutMs);

/// For tests: the name servers to ask ("127.0.0.1:5353,[::1]:53") instead of the system's;
/// "" goes back to the system's.
void SetNameServers(std::string servers);

}  // namespace http
