#include "platform/net/resolver.h"

#include "platform/exception.h"
#include "platform/net/idn.h"
#include "platform/net/lookup.h"
#include "platform/net/name_services.h"
#include "platform/net/order.h"
#include "platform/net/resolv_conf.h"
#include "platform/text.h"

#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <memory>

namespace net {
namespace {

std::string nsswitchConf, avahiSocket, resolvConf, nameServers, hostsFile;  // set by tests only

std::string NotFound(const std::string& host) {
    return "Host '" + host + "' not found";
}

/// Whether `text` ends in `suffix` after a label of its own.
bool HasSuffix(const std::string& text, std::string_view suffix) {
    return text.size() > suffix.size() && EndsWithNoCase(text, suffix);
}

/// A literal address, taken without any lookup; empty when `host` is a name.
std::vector<SocketAddress> Literal(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return {};
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);
    std::vector<SocketAddress> addresses;
    for (const addrinfo* a = found; a; a = a->ai_next)
        addresses.push_back(SocketAddress::From(a->ai_addr, a->ai_addrlen));
    return addresses;
}

/// Why `host`, which has the colons of an IPv6 address, is not one.
std::string NotAnAddress(const std::string& host) {
    const std::string message = "Host '" + host + "' is not a valid IPv6 address";
    const std::size_t percent = host.find('%');
    if (percent == std::string::npos || Literal(host.substr(0, percent), 80).empty()) return message;
    const std::string zone = host.substr(percent + 1);
    return message + ": there is no network interface '" + zone + "'";
}

bool IsLocalhost(const std::string& host) {
    return SameNoCase(host, "localhost") || HasSuffix(host, ".localhost");
}

/// Names that multicast DNS answers for.
bool IsMulticastName(const std::string& host) {
    return HasSuffix(host, ".local") || HasSuffix(host, ".local.");
}

/// The loopback addresses, IPv4 first: most local servers listen there.
std::vector<SocketAddress> Loopback(int port) {
    std::vector<SocketAddress> addresses = Literal("127.0.0.1", port);
    const std::vector<SocketAddress> ipv6 = Literal("::1", port);
    addresses.insert(addresses.end(), ipv6.begin(), ipv6.end());
    return addresses;
}

/// The name servers and options as resolv.conf gives them, the servers as SetNameServers says.
ResolverConfig SystemResolverConfig() {
    ResolverConfig config = ReadResolvConf(resolvConf.empty() ? "/etc/resolv.conf" : resolvConf);
    if (nameServers.empty()) return config;
    config.servers.clear();
    for (std::size_t start = 0; start <= nameServers.size();) {
        const std::size_t comma = std::min(nameServers.find(',', start), nameServers.size());
        NameServerAddress server;
        if (!ParseNameServer(nameServers.substr(start, comma - start), server))
            throw Exception("Not a name server: " + nameServers.substr(start, comma - start));
        config.servers.push_back(server);
        start = comma + 1;
    }
    return config;
}

/// The labels of `host`, a root's dot not counted.
std::size_t Labels(const std::string& host) {
    const std::size_t dots = std::size_t(std::count(host.begin(), host.end(), '.'));
    return host.back() == '.' ? dots : dots + 1;
}

/// Whether `address` is an IPv6 link-local address without the interface it is on, which no
/// connection can be made to.
bool LacksZone(const SocketAddress& address) {
    if (address.Get()->sa_family != AF_INET6) return false;
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address.Get());
    return IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr) && v6->sin6_scope_id == 0;
}

}  // namespace

Resolution Resolve(const std::string& host, int port, const Deadline& deadline, int timeoutMs) {
    // Every check is made on what is looked up: "１２７．０．０．１" is the address 127.0.0.1, as it
    // is for libcurl, which is handed the same ASCII form.
    const std::string ascii = AsciiHostName(host);
    std::vector<SocketAddress> literal = Literal(ascii, port);
    if (!literal.empty() && LacksZone(literal.front()))
        throw Exception("Host '" + host + "' is a link-local address: it needs its network interface, as in " + ascii +
                        "%eth0");
    if (!literal.empty()) return {literal, nullptr};
    if (std::count(ascii.begin(), ascii.end(), ':') >= 2) throw Exception(NotAnAddress(ascii));
    if (IsLocalhost(ascii)) return {Loopback(port), nullptr};

    const std::string within = timeoutMs > 0 ? " within " + std::to_string(timeoutMs) + " ms" : "";
    std::string why;  // what kept a service from saying whether the name exists
    for (const NameService& service : HostsServices(nsswitchConf.empty() ? "/etc/nsswitch.conf" : nsswitchConf)) {
        Answer answer;
        switch (service.kind) {
        case NameService::Kind::Files:
            answer = LookUpHostsFile(hostsFile.empty() ? "/etc/hosts" : hostsFile, ascii, port);
            break;
        case NameService::Kind::Dns:
            answer = LookUpDns(ascii, port, SystemResolverConfig(), deadline);
            break;
        case NameService::Kind::Mdns:
            if (!IsMulticastName(host)) continue;
            // The minimal modules refuse a longer name at once, and the lookup goes on.
            if (service.minimal && Labels(host) > 2) continue;
            // Multicast DNS carries names as they are written, in UTF-8 (RFC 6762, section 16).
            answer = LookUpMdns(avahiSocket.empty() ? "/run/avahi-daemon/socket" : avahiSocket, host, port,
                                service.ipv4, service.ipv6, deadline);
            break;
        }
        switch (answer.outcome) {
        case Answer::Outcome::Found:
            SortByDestination(answer.addresses);
            return {std::move(answer.addresses), std::move(answer.late)};
        case Answer::Outcome::NotFound:
            if (service.notFoundEnds) throw Exception(NotFound(host) + (answer.why.empty() ? "" : ": " + answer.why));
            if (why.empty()) why = answer.why;
            break;
        case Answer::Outcome::TimedOut:
            throw Exception(NotFound(host) + ": " + answer.why + within);
        case Answer::Outcome::Unavailable:
            if (why.empty()) why = answer.why;
            break;
        case Answer::Outcome::Failed:
            throw Exception("Host '" + host + "' could not be resolved: " + answer.why);
        }
    }
    throw Exception(NotFound(host) + (why.empty() ? "" : ": " + why));
}

void SetNameServers(std::string servers) {
    nameServers = std::move(servers);
}

void SetResolvConf(std::string path) {
    resolvConf = std::move(path);
}

void SetNameServiceFiles(std::string nsswitch, std::string socket, std::string hosts) {
    nsswitchConf = std::move(nsswitch);
    avahiSocket = std::move(socket);
    hostsFile = std::move(hosts);
}

}  // namespace net
