/*
 * Orders a lookup's addresses as RFC 6724's destination selection does. SortByDestination builds a
 * Candidate for each address, and FindSource fills in the source address the system would route
 * from, both mapped into IPv6 so that IPv4 and IPv6 compare alike. Before then ranks pairs by
 * rules 1, 2, 5, 6, 8, 9 and 10, through ScopeOf, PolicyOf and SharedPrefix, and a stable sort
 * applies it. The candidates point into the caller's vector, which is only replaced once they are
 * all copied out.
 */
#include "platform/net/order.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace net {
namespace {

/// An IPv4 address as RFC 6724 sees it: mapped into IPv6 (::ffff:a.b.c.d).
in6_addr AsIpv6(const sockaddr* address) {
    if (address->sa_family == AF_INET6) return reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    in6_addr mapped{};
    mapped.s6_addr[10] = mapped.s6_addr[11] = 0xff;
    std::memcpy(&mapped.s6_addr[12], &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
    return mapped;
}

// Counts the leading bits `a` and `b` share over `bytes` bytes: 0xC0 against 0xA0 differ as 0x60,
// whose top bit is clear, so they share 1 bit.
int CommonPrefix(const unsigned char* a, const unsigned char* b, int bytes) {
    int bits = 0;
    for (int i = 0; i < bytes; ++i) {
        const unsigned char x = a[i] ^ b[i];
        if (!x) {
            bits += 8;
            continue;
        }
        for (int bit = 7; bit >= 0 && !(x & (1 << bit)); --bit) ++bits;
        break;
    }
    return bits;
}

struct Policy {
    const char* prefix;
    int length, precedence, label;
};
// RFC 6724, section 2.1.
constexpr Policy kPolicies[] = {
    {"::1", 128, 50, 0}, {"::ffff:0:0", 96, 35, 4}, {"2002::", 16, 30, 2}, {"2001::", 32, 5, 5}, {"fc00::", 7, 3, 13},
    {"::", 96, 1, 3},    {"fec0::", 10, 1, 11},     {"3ffe::", 16, 1, 12}, {"::", 0, 40, 1},
};

// The first entry of kPolicies whose prefix covers the address; "::/0" comes last and covers every
// address.
const Policy& PolicyOf(const in6_addr& address) {
    for (const Policy& p : kPolicies) {
        in6_addr prefix{};
        inet_pton(AF_INET6, p.prefix, &prefix);
        if (CommonPrefix(address.s6_addr, prefix.s6_addr, 16) >= p.length) return p;
    }
    return kPolicies[std::size(kPolicies) - 1];
}

/// RFC 6724's scope of an address (IPv4 mapped as section 3.2 says).
int ScopeOf(const in6_addr& a) {
    // For multicast the scope is the low four bits of the second byte; IPv4's private ranges fall
    // through to global (14).
    if (IN6_IS_ADDR_MULTICAST(&a)) return a.s6_addr[1] & 15;
    if (IN6_IS_ADDR_LINKLOCAL(&a) || IN6_IS_ADDR_LOOPBACK(&a)) return 2;
    if (IN6_IS_ADDR_SITELOCAL(&a)) return 5;
    if (IN6_IS_ADDR_V4MAPPED(&a)) {
        const unsigned char* v4 = &a.s6_addr[12];
        if (v4[0] == 127 || (v4[0] == 169 && v4[1] == 254)) return 2;
    }
    return 14;
}

// `index` is the address's place in the lookup's answer, the last tie-breaker.
struct Candidate {
    const SocketAddress* address;
    std::size_t index;
    bool reachable = false;
    in6_addr destination{}, source{};
    int sourcePrefix = 0;  // the source's subnet, for IPv4
};

/// The source address the system would use for `c`: a UDP socket connected to it sends nothing.
void FindSource(Candidate& c, const ifaddrs* interfaces) {
    c.destination = AsIpv6(c.address->Get());
    const int fd = socket(c.address->Family(), SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_storage source{};
    socklen_t length = sizeof source;
    // Connecting a UDP socket only picks a route and source; a failure here leaves the address
    // unreachable, ranked last by rule 1.
    c.reachable = connect(fd, c.address->Get(), c.address->length) == 0 &&
                  getsockname(fd, reinterpret_cast<sockaddr*>(&source), &length) == 0;
    close(fd);
    if (!c.reachable) return;
    c.source = AsIpv6(reinterpret_cast<const sockaddr*>(&source));
    if (c.address->Family() != AF_INET) return;
    const in_addr own = reinterpret_cast<const sockaddr_in*>(&source)->sin_addr;
    for (const ifaddrs* i = interfaces; i; i = i->ifa_next) {
        if (!i->ifa_addr || !i->ifa_netmask || i->ifa_addr->sa_family != AF_INET) continue;
        if (reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr != own.s_addr) continue;
        c.sourcePrefix = __builtin_popcount(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
    }
}

/// Rule 9's prefix: for IPv4 the bits shared with the source within its subnet only, else none.
int SharedPrefix(const Candidate& c) {
    if (c.address->Family() == AF_INET) {
        const int shared = CommonPrefix(&c.destination.s6_addr[12], &c.source.s6_addr[12], 4);
        return shared >= c.sourcePrefix ? shared : 0;
    }
    return CommonPrefix(c.destination.s6_addr, c.source.s6_addr, 16);
}

/// Whether `a` goes before `b` (RFC 6724, section 6, the rules glibc applies).
bool Before(const Candidate& a, const Candidate& b) {
    if (a.reachable != b.reachable) return a.reachable;  // rule 1
    // Rules 2 and 5 need a source, so they apply only when both are reachable.
    if (a.reachable) {
        const bool aScope = ScopeOf(a.destination) == ScopeOf(a.source),
                   bScope = ScopeOf(b.destination) == ScopeOf(b.source);
        if (aScope != bScope) return aScope;  // rule 2
        const bool aLabel = PolicyOf(a.destination).label == PolicyOf(a.source).label;
        const bool bLabel = PolicyOf(b.destination).label == PolicyOf(b.source).label;
        if (aLabel != bLabel) return aLabel;  // rule 5
    }
    const int aPrecedence = PolicyOf(a.destination).precedence, bPrecedence = PolicyOf(b.destination).precedence;
    if (aPrecedence != bPrecedence) return aPrecedence > bPrecedence;  // rule 6
    if (ScopeOf(a.destination) != ScopeOf(b.destination))
        return ScopeOf(a.destination) < ScopeOf(b.destination);  // rule 8
    // Rule 9 compares prefixes only between addresses of one family, each with a source.
    if (a.reachable && b.reachable && a.address->Family() == b.address->Family()) {
        const int aShared = SharedPrefix(a), bShared = SharedPrefix(b);
        if (aShared != bShared) return aShared > bShared;  // rule 9
    }
    return a.index < b.index;  // rule 10
}

}  // namespace

void SortByDestination(std::vector<SocketAddress>& addresses) {
    if (addresses.size() < 2) return;
    ifaddrs* interfaces = nullptr;
    // Without the interface list every IPv4 sourcePrefix stays 0, so rule 9 counts any shared
    // bits.
    if (getifaddrs(&interfaces) != 0) interfaces = nullptr;
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        candidates.push_back({&addresses[i], i});
        FindSource(candidates.back(), interfaces);
    }
    if (interfaces) freeifaddrs(interfaces);
    // The stable sort and rule 10 together keep the answer's order among addresses that tie on
    // every other rule.
    std::stable_sort(candidates.begin(), candidates.end(), Before);
    // Built apart because each candidate points into `addresses`, which must stay as it is until
    // all are copied.
    std::vector<SocketAddress> sorted;
    for (const Candidate& c : candidates) sorted.push_back(*c.address);
    addresses = std::move(sorted);
}

}  // namespace net
