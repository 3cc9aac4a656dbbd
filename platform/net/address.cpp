#include "platform/net/address.h"

#include "platform/exception.h"
#include "platform/net/idn.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>

namespace net {

SocketAddress SocketAddress::From(const sockaddr* address, socklen_t length) {
    SocketAddress a;
    if (length > sizeof a.storage) throw Exception("Host address too long");
    std::memcpy(&a.storage, address, length);
    a.length = length;
    return a;
}

std::optional<SocketAddress> SocketAddress::Parse(int family, const std::string& text, int port) {
    SocketAddress a;
    if (family == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&a.storage);
        if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) != 1) return std::nullopt;
        v4->sin_family = AF_INET;
        v4->sin_port = htons(std::uint16_t(port));
        a.length = sizeof *v4;
    } else {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
        if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) != 1) return std::nullopt;
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(std::uint16_t(port));
        a.length = sizeof *v6;
    }
    return a;
}

std::string SocketAddress::Numeric() const {
    const sockaddr* address = Get();
    char text[INET6_ADDRSTRLEN] = "";
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    return text;
}

std::string UnbracketedHost(const std::string& inside) {
    const std::size_t zone = inside.find('%');
    if (zone == std::string::npos || inside.compare(zone, 3, "%25") != 0 || zone + 3 == inside.size()) return inside;
    return inside.substr(0, zone + 1) + inside.substr(zone + 3);
}

std::string BareHost(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return UnbracketedHost(host.substr(1, host.size() - 2));
    return host;
}

void CheckHostName(const std::string& host) {
    if (host.empty()) throw Exception("No host is set to connect to");
    CheckAddressText(host);
}

void CheckAddressText(const std::string& host) {
    CheckAsciiAddress(host, host);
    // A name beyond ASCII is checked as what it maps to, which is what is looked up and sent.
    if (!host.empty()) CheckAsciiAddress(AsciiHostName(host), host);
}

void CheckAsciiAddress(const std::string& text, const std::string& typed) {
    for (unsigned char c : text) {
        if (c <= ' ' || c == 0x7f)
            throw Exception("Host '" + typed + "' is not a valid host name: it contains a blank or control character");
    }
    // A URL, or a part of one, typed where the address goes: no name server knows such a name,
    // and asking for it (search domains included) would only keep the user waiting.
    const std::string refused = "The camera address must be a host name or an IP address, without ";
    if (text.empty()) return;  // said by the caller, in its own words
    const std::size_t scheme = text.find("://");
    if (scheme != std::string::npos) throw Exception(refused + "'" + text.substr(0, scheme + 3) + "'");
    const std::size_t delimiter = text.find_first_of("/?#@");
    if (delimiter != std::string::npos) throw Exception(refused + "'" + text[delimiter] + "'");
    // One colon, or one after an IPv6 literal's brackets, starts a port; a bare IPv6 literal
    // has two or more.
    std::size_t port = std::string::npos;
    if (text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close != std::string::npos && close + 1 < text.size()) port = close + 1;
    } else if (text.find(':') != std::string::npos && text.find(':') == text.rfind(':')) {
        port = text.find(':');
    }
    if (port != std::string::npos)
        throw Exception(refused + "a port ('" + text.substr(port) + "'): the port has a field of its own");
}

void CheckPort(int port) {
    if (port < 1 || port > 65535) throw Exception("Port " + std::to_string(port) + " is out of range (1 to 65535)");
}

}  // namespace net
