// TCP connections for the HTTP client. They are made here rather than by libcurl so that Connect
// stands on its own, IPv6 literals work typed bare or bracketed with their zones, a host's
// addresses are raced on the calling thread, and every failure is reported with the host and
// port the user typed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include <sys/socket.h>

namespace http {

/// A peer's socket address (IPv4 or IPv6).
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    /// A copy of `address`, `length` bytes long; raises an Exception for one longer than any
    /// socket address.
    static SocketAddress From(const sockaddr* address, socklen_t length);

    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&storage); }
    /// The address in numeric form: "127.0.0.1" or "::1".
    std::string Numeric() const;
};

/// `host` without the brackets of a bracketed IPv6 literal ("[::1]" gives "::1"), its zone as
/// UnbracketedHost reads it ("[fe80::1%25eth0]" gives "fe80::1%eth0").
std::string BareHost(const std::string& host);

/// Raises an Exception for an empty host or one holding blanks or control characters, which
/// no resolver or Host header can carry.
void CheckHostName(const std::string& host);

/// Raises an Exception for a port outside 1..65535.
void CheckPort(int port);

/// Resolves `host` (a name, an IPv4 or IPv6 literal, bracketed or not) and connects to it as
/// ConnectToAddresses does, the lookup included all within `timeoutMs` (0 or less: the system's
/// own limits). Returns the connected socket and stores its peer in `peer`; raises an Exception
/// naming the host and port when the host is not found, refuses, or the time runs out.
int ConnectToHost(const std::string& host, int port, int timeoutMs, SocketAddress& peer);

/// Connects to the first of `addresses` (of `host`, port `port`) to accept, racing them as
/// ConnectFirst does, within `budgetMs` (0 or less: the system's own limits). Returns the socket,
/// whose connect() has been called once, with its peer in `peer`; or -1 with the reason in
/// `error` (the messages of ConnectToHost, naming `host` and the configured time-out
/// `timeoutMs`).
int ConnectToAddresses(const std::vector<SocketAddress>& addresses, const std::string& host, int port,
                       int budgetMs, int timeoutMs, SocketAddress& peer, std::string& error);

/// True while `fd` is open at both ends with nothing unread: a request sent on it will be the
/// first thing the server reads.
bool IsReusable(int fd);

/// How many bytes the peer has sent on `fd` so far, as the kernel counts them, whether read yet
/// or not; 0 when it cannot tell.
std::uint64_t BytesReceived(int fd);

void CloseSocket(int fd);

}  // namespace http
