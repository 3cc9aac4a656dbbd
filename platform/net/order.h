// The order in which a host's addresses are tried, as the system's getaddrinfo gives them:
// RFC 6724's destination address selection.
#pragma once

#include "platform/net/address.h"

#include <vector>

namespace net {

/// Sorts `addresses` as glibc's getaddrinfo does: an address this host has no route to last;
/// then by matching scope, matching label and precedence (RFC 6724's default policy table:
/// ::1, then IPv6, then IPv4, then the older transition forms); the smaller scope; and the
/// longer prefix shared with the source address the system would use, which for IPv4 counts
/// only within the source's own subnet (so an address on the local network comes before others).
/// The order is otherwise kept.
void SortByDestination(std::vector<SocketAddress>& addresses);

}  // namespace net
