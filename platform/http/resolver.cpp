/*
 * Turns a host into socket addresses. A numeric literal is parsed without any lookup, localhost
 * names map to fixed loopback addresses, and any other name goes through a c-ares channel made for
 * this one call. Resolve starts an ares_getaddrinfo whose callback OnAnswer fills a Lookup. Wait
 * then polls the channel's sockets until that callback has run or the deadline passes. Only after
 * the channel is gone is the Lookup's status turned into addresses or an exception.
 */
#include "platform/http/resolver.h"

#include "platform/exception.h"

#include <ares.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>

namespace http {
namespace {

using Clock = std::chrono::steady_clock;

// Read by every new Channel; empty keeps the name servers of the system's configuration.
std::string nameServers;  // set by tests only

std::string NotFound(const std::string& host) { return "Host '" + host + "' not found"; }

SocketAddress AddressOf(const sockaddr* address, socklen_t length) {
    SocketAddress a;
    // A longer address would overrun the fixed storage in the copy below, so it is refused rather
    // than cut.
    if (length > sizeof a.storage) throw Exception("Host address too long");
    std::memcpy(&a.storage, address, length);
    a.length = length;
    return a;
}

/// A literal address, taken without any lookup; empty when `host` is a name.
std::vector<SocketAddress> Literal(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICHOST makes getaddrinfo fail instead of asking anyone, so a nonzero result here
    // just means the host is a name.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return {};
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);
    std::vector<SocketAddress> addresses;
    for (const addrinfo* a = found; a; a = a->ai_next) addresses.push_back(AddressOf(a->ai_addr, a->ai_addrlen));
    return addresses;
}

// Case-insensitive: "cam.LocalHost" (13 characters, more than the suffix's 10) matches, while
// ".localhost" alone does not.
bool IsLocalhost(const std::string& host) {
    constexpr std::string_view kSuffix = ".localhost";
    return strcasecmp(host.c_str(), "localhost") == 0 ||
           (host.size() > kSuffix.size() &&
            strcasecmp(host.c_str() + host.size() - kSuffix.size(), kSuffix.data()) == 0);
}

/// The loopback addresses, IPv4 first: most local servers listen there.
std::vector<SocketAddress> Loopback(int port) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(std::uint16_t(port));
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(std::uint16_t(port));
    v6.sin6_addr = in6addr_loopback;
    return {AddressOf(reinterpret_cast<const sockaddr*>(&v4), sizeof v4),
            AddressOf(reinterpret_cast<const sockaddr*>(&v6), sizeof v6)};
}

struct Lookup {
    bool done = false;
    int status = ARES_ETIMEOUT;
    std::vector<SocketAddress> found;
};

// Runs inside c-ares, so nothing may escape: a failure storing the addresses becomes ARES_ENOMEM.
// Addresses are taken only on success, and the result is freed whether or not they were.
void OnAnswer(void* arg, int status, int /*timeouts*/, ares_addrinfo* result) noexcept {
    auto& lookup = *static_cast<Lookup*>(arg);
    lookup.done = true;
    lookup.status = status;
    if (!result) return;
    try {
        for (const ares_addrinfo_node* n = result->nodes; n && status == ARES_SUCCESS; n = n->ai_next)
            lookup.found.push_back(AddressOf(n->ai_addr, n->ai_addrlen));
    } catch (...) {
        lookup.status = ARES_ENOMEM;
    }
    ares_freeaddrinfo(result);
}

class Channel {
public:
    Channel() {
        // The function-local static calls ares_library_init once per process and keeps its result,
        // so every later Channel fails alike when it failed.
        static const int initialised = ares_library_init(ARES_LIB_INIT_ALL);
        if (initialised != ARES_SUCCESS) throw Exception("Name lookup is not available");
        ares_options options{};
        int status = ares_init_options(&channel_, &options, 0);
        if (status == ARES_SUCCESS && !nameServers.empty()) {
            status = ares_set_servers_ports_csv(channel_, nameServers.c_str());
            // The constructor throws below and a destructor never runs for a half-made object, so
            // the channel is destroyed here.
            if (status != ARES_SUCCESS) ares_destroy(channel_);
        }
        if (status == ARES_ENOMEM) throw std::bad_alloc();
        if (status != ARES_SUCCESS)
            throw Exception(std::string("Name lookup is not available: ") + ares_strerror(status));
    }
    /// Any lookup still under way ends here, with ARES_EDESTRUCTION.
    ~Channel() {
        if (channel_) ares_destroy(channel_);
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    ares_channel Get() const { return channel_; }

private:
    ares_channel channel_ = nullptr;
};

/// Runs the channel's queries until `lookup` is done or `deadline` passes (never, when unset);
/// returns whether it is done.
bool Wait(const Channel& channel, const Lookup& lookup, const Clock::time_point* deadline) {
    while (!lookup.done) {
        ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
        const int mask = ares_getsock(channel.Get(), sockets, ARES_GETSOCK_MAXNUM);
        pollfd fds[ARES_GETSOCK_MAXNUM];
        nfds_t count = 0;
        for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
            const short events = short((ARES_GETSOCK_READABLE(mask, i) ? POLLIN : 0) |
                                       (ARES_GETSOCK_WRITABLE(mask, i) ? POLLOUT : 0));
            if (events) fds[count++] = {sockets[i], events, 0};
        }
        timeval limit{};
        const timeval* next = ares_timeout(channel.Get(), nullptr, &limit);
        // c-ares's next timer of its own, rounded up to whole milliseconds: 1 s and 1500 µs gives
        // 1002 ms. The value is -1 when there is no timer, which poll takes as no limit.
        long long wait = next ? next->tv_sec * 1000LL + (next->tv_usec + 999) / 1000 : -1;
        if (deadline) {
            // Rounded up so a deadline 0.4 ms away still waits 1 ms; at or past the deadline the
            // lookup is given up unfinished.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) return false;
            if (wait < 0 || left < wait) wait = left;
        }
        if (count == 0 && wait < 0) return false;  // nothing to wait for: no answer will come
        const int ready = poll(fds, count, int(wait));
        // A poll interrupted by a signal just goes round again; any other poll error gives up.
        if (ready < 0 && errno != EINTR) return false;
        bool any = false;
        for (nfds_t i = 0; ready > 0 && i < count; ++i) {
            if (!fds[i].revents) continue;
            any = true;
            // Errors and hang-ups count as readable so that c-ares reads the socket and sees the
            // failure itself.
            const bool in = fds[i].revents & (POLLIN | POLLERR | POLLHUP), out = fds[i].revents & POLLOUT;
            ares_process_fd(channel.Get(), in ? fds[i].fd : ARES_SOCKET_BAD, out ? fds[i].fd : ARES_SOCKET_BAD);
        }
        // Time for a retry or a time-out of the resolver's own.
        if (!any) ares_process_fd(channel.Get(), ARES_SOCKET_BAD, ARES_SOCKET_BAD);
    }
    return true;
}

}  // namespace

std::vector<SocketAddress> Resolve(const std::string& host, int port, int timeoutMs) {
    std::vector<SocketAddress> literal = Literal(host, port);
    if (!literal.empty()) return literal;
    if (IsLocalhost(host)) return Loopback(port);

    // Only used when timeoutMs is positive; otherwise Wait gets no deadline.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Lookup lookup;  // outlives the channel, which answers it when destroyed at the latest
    bool answered = false;
    {
        // A fresh channel for each call, so a SetNameServers takes effect at the next Resolve.
        const Channel channel;
        ares_addrinfo_hints hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = ARES_AI_NUMERICSERV;
        // The port goes as a numeric service string (ARES_AI_NUMERICSERV), so no service name is
        // looked up.
        ares_getaddrinfo(channel.Get(), host.c_str(), std::to_string(port).c_str(), &hints, OnAnswer, &lookup);
        answered = Wait(channel, lookup, timeoutMs > 0 ? &deadline : nullptr);
    }
    // A lookup cut short by the deadline throws here, before its status is read.
    if (!answered)
        throw Exception(NotFound(host) + ": the name server did not answer" +
                        (timeoutMs > 0 ? " within " + std::to_string(timeoutMs) + " ms" : ""));
    switch (lookup.status) {
    case ARES_SUCCESS:
        // Success with no addresses still counts as a host not found.
        if (lookup.found.empty()) throw Exception(NotFound(host));
        return std::move(lookup.found);
    case ARES_ENOTFOUND:
    case ARES_ENODATA:
    case ARES_ENONAME:
    case ARES_EBADNAME:
        throw Exception(NotFound(host));
    case ARES_ETIMEOUT:
    // A name server refusing the connection is reported like one that did not answer.
    case ARES_ECONNREFUSED:
        throw Exception(NotFound(host) + ": the name server did not answer");
    case ARES_ENOMEM:
        // Keeps running out of memory, from c-ares or from OnAnswer, a bad_alloc, as it is
        // elsewhere.
        throw std::bad_alloc();
    default:
        throw Exception("Host '" + host + "' could not be resolved: " + ares_strerror(lookup.status));
    }
}

void SetNameServers(std::string servers) { nameServers = std::move(servers); }

}  // namespace http
