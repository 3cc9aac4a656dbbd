// TCP connections for the HTTP client. They are made here rather than by libcurl so that Connect
// stands on its own, IPv6 literals work typed bare or bracketed with their zones, a host's
// addresses are raced on the calling thread, and every failure is reported with the host and
// port the user typed.
#pragma once

#include "platform/deadline.h"
#include "platform/net/address.h"
#include "platform/net/lookup.h"

#include <cstdint>
#include <string>
#include <vector>

namespace net {

/// Resolves `host` (a name, an IPv4 or IPv6 literal, bracketed or not) and connects to it as
/// ConnectToAddresses does, the lookup included all within `timeoutMs` (0 or less: the system's
/// own limits). `host` is as typed: a bracketed IPv6 literal loses its brackets here. Returns the connected socket and
/// stores its peer in `peer`; raises an Exception naming the host and port when the host is not found, refuses, or the
/// time runs out.
int ConnectToHost(const std::string& host, int port, int timeoutMs, SocketAddress& peer);

/// Connects to the first of `addresses` (of `host`, port `port`) to accept, racing them and
/// what `late` (may be null) gives meanwhile as ConnectFirst does, until `deadline`. Returns the
/// socket, whose connect() has been called once, with its peer in `peer`; or -1 with the reason
/// in `error` (the messages of ConnectToHost, naming `host` and the configured time-out
/// `timeoutMs`). Addresses that came late are appended to `addresses`.
int ConnectToAddresses(std::vector<SocketAddress>& addresses, LateAnswers* late, const std::string& host, int port,
                       const platform::Deadline& deadline, int timeoutMs, SocketAddress& peer, std::string& error);

/// True while `fd` is open at both ends with nothing unread: a request sent on it will be the
/// first thing the server reads.
bool IsReusable(int fd);

/// How many bytes the peer has sent on `fd` so far, as the kernel counts them, whether read yet
/// or not; 0 when it cannot tell.
std::uint64_t BytesReceived(int fd);

void CloseSocket(int fd);

}  // namespace net
