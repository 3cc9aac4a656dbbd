// Connecting to a host with several addresses, as RFC 8305 ("Happy Eyeballs") describes, on the
// calling thread: an address that does not answer costs the others a short delay, not the whole
// connect time-out.
#pragma once

#include "platform/deadline.h"
#include "platform/net/address.h"
#include "platform/net/lookup.h"

#include <chrono>
#include <vector>

namespace net {

/// The wait between one connection attempt and the next while the first goes on (RFC 8305's
/// Connection Attempt Delay).
constexpr std::chrono::milliseconds kAttemptDelay{250};

/// `addresses` in the order to try them: the families taking turns, starting with `first`
/// (AF_UNSPEC: the first address's family), each family's addresses keeping their order.
std::vector<SocketAddress> AlternateFamilies(const std::vector<SocketAddress>& addresses, int first = AF_UNSPEC);

/// Connects to the first of `addresses` (in the order AlternateFamilies gives) to accept. One
/// attempt starts, the next when it fails or kAttemptDelay later while it goes on, and so on;
/// the first to connect wins and the others are closed. Addresses that `late` (may be null)
/// gives meanwhile join those not yet tried, sorted as SortByDestination says, and are appended
/// to `addresses`; while it has an answer due, attempts that fail do not end the race. Each
/// socket is non-blocking and has connect() called on it once. Returns the socket with its peer
/// in `peer`, or -1 with the reason in `error`: ETIMEDOUT when `deadline` passed first,
/// ECONNREFUSED when any address refused, or else the first attempt's errno. Raises EAbort as
/// ServedPoll does, with every attempt's socket closed.
int ConnectFirst(std::vector<SocketAddress>& addresses, LateAnswers* late, const platform::Deadline& deadline,
                 SocketAddress& peer, int& error);

}  // namespace net
