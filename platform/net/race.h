// Connecting to a host with several addresses, as RFC 8305 ("Happy Eyeballs") describes, on the
// calling thread: an address that does not answer costs the others a short delay, not the whole
// connect time-out.
#pragma once

#include "platform/deadline.h"
#include "platform/net/address.h"

#include <chrono>
#include <vector>

namespace net {

/// The wait between one connection attempt and the next while the first goes on (RFC 8305's
/// Connection Attempt Delay).
constexpr std::chrono::milliseconds kAttemptDelay{250};

/// `addresses` in the order to try them: the first address's family first, then the families
/// taking turns, each family's addresses keeping their order.
std::vector<SocketAddress> AlternateFamilies(const std::vector<SocketAddress>& addresses);

/// Connects to the first of `addresses` (in the order AlternateFamilies gives) to accept. One
/// attempt starts, the next when it fails or kAttemptDelay later while it goes on, and so on;
/// the first to connect wins and the others are closed. Each socket is non-blocking and has
/// connect() called on it once. Returns the socket with its peer in `peer`, or -1 with the
/// reason in `error`: ETIMEDOUT when `deadline` passed first,
/// ECONNREFUSED when any address refused, or else the first attempt's errno.
int ConnectFirst(const std::vector<SocketAddress>& addresses, const platform::Deadline& deadline, SocketAddress& peer,
                 int& error);

}  // namespace net
