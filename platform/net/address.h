// A host's socket address, and the host text the user typed as connecting reads it.
#pragma once

#include <optional>
#include <string>
#include <sys/socket.h>

namespace net {

/// A peer's socket address (IPv4 or IPv6).
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    /// A copy of `address`, `length` bytes long; raises an Exception for one longer than any
    /// socket address.
    static SocketAddress From(const sockaddr* address, socklen_t length);
    /// `text` as inet_pton reads an address of `family` (AF_INET or AF_INET6), with `port`;
    /// nullopt when it is none.
    static std::optional<SocketAddress> Parse(int family, const std::string& text, int port);

    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&storage); }
    int Family() const { return storage.ss_family; }
    /// The address in numeric form: "127.0.0.1" or "::1".
    std::string Numeric() const;
};

/// What is inside an IPv6 literal's brackets, as a URL writes it ("fe80::1%25eth0"), with its
/// zone's '%' decoded ("fe80::1%eth0"). A zone written with a bare '%' is taken as well; "%25"
/// followed by nothing is the zone "25", as libcurl reads it.
std::string UnbracketedHost(const std::string& inside);

/// `host` without the brackets of a bracketed IPv6 literal ("[::1]" gives "::1"), its zone as
/// UnbracketedHost reads it ("[fe80::1%25eth0]" gives "fe80::1%eth0").
std::string BareHost(const std::string& host);

/// Raises an Exception, before anything is looked up, for an empty host, one holding blanks or
/// control characters, which no resolver or Host header can carry, and one that holds more than
/// a host: a scheme ("http://"), '/', '?', '#', '@' or a port (":8080", "[::1]:8080"). A bare
/// IPv6 literal ("fe80::1%eth0") and a bracketed one ("[::1]") pass.
void CheckHostName(const std::string& host);
/// The same checks but for the empty host, which passes: for an address about to become a
/// URL's host as typed. A name beyond ASCII is checked as it maps to ASCII (see AsciiHostName):
/// "cam／x.example" is refused as "cam/x.example" is.
void CheckAddressText(const std::string& host);
/// The checks of CheckAddressText on `text`, an address already in ASCII, its messages naming
/// the address as `typed`.
void CheckAsciiAddress(const std::string& text, const std::string& typed);

/// Raises an Exception for a port outside 1..65535.
void CheckPort(int port);

}  // namespace net
