/*
 * Checks a host and port, resolves the host, connects to its addresses and turns each failure into
 * a message naming the host and port. ConnectToHost calls, in order, CheckHostName, CheckPort,
 * BareHost, Resolve and ConnectToAddresses, with one time-out covering both the lookup and the
 * connection. ConnectToAddresses turns a millisecond budget into an optional deadline for
 * ConnectFirst and maps the errno it gets back to text. IsReusable and BytesReceived inspect a
 * connected socket without reading from it.
 */
#include "platform/http/socket.h"

#include "platform/exception.h"
#include "platform/http/race.h"
#include "platform/http/resolver.h"
#include "platform/http/url.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

namespace http {
namespace {

using Clock = std::chrono::steady_clock;

std::string Where(const std::string& host, int port) {
    return host + " port " + std::to_string(port);
}

// The timed-out wording names the configured time-out only when one was set, so a timeoutMs of 0
// or less gives the plain "timed out" text.
std::string ConnectError(int error, const std::string& host, int port, int timeoutMs) {
    if (error == ECONNREFUSED) return "Connection refused by " + Where(host, port);
    if (error == ETIMEDOUT && timeoutMs > 0)
        return "Connection to " + Where(host, port) + " timed out after " + std::to_string(timeoutMs) + " ms";
    if (error == ETIMEDOUT) return "Connection to " + Where(host, port) + " timed out";
    return "Cannot connect to " + Where(host, port) + ": " + std::strerror(error);
}

}  // namespace

SocketAddress SocketAddress::From(const sockaddr* address, socklen_t length) {
    SocketAddress a;
    // The copy is refused before memcpy when the length exceeds sockaddr_storage.
    if (length > sizeof a.storage) throw Exception("Host address too long");
    std::memcpy(&a.storage, address, length);
    a.length = length;
    return a;
}

std::string SocketAddress::Numeric() const {
    const sockaddr* address = Get();
    char text[INET6_ADDRSTRLEN] = "";
    // An address of neither family leaves text empty, so the result is "".
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    return text;
}


std::string BareHost(const std::string& host) {
    // A lone "[" or an unbracketed name passes through unchanged; "[::1]" gives substr(1, 3),
    // which is "::1", before UnbracketedHost.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return UnbracketedHost(host.substr(1, host.size() - 2));
    return host;
}

void CheckHostName(const std::string& host) {
    if (host.empty()) throw Exception("No host is set to connect to");
    for (unsigned char c : host) {
        // Read as unsigned, bytes above 0x7f are 128 to 255 and pass, so only space, C0 controls
        // and DEL are refused.
        if (c <= ' ' || c == 0x7f)
            throw Exception("Host '" + host + "' is not a valid host name: it contains a blank or control character");
    }
}

void CheckPort(int port) {
    if (port < 1 || port > 65535)
        throw Exception("Port " + std::to_string(port) + " is out of range (1 to 65535)");
}

int ConnectToAddresses(const std::vector<SocketAddress>& addresses, const std::string& host, int port, int budgetMs,
                       int timeoutMs, SocketAddress& peer, std::string& error) {
    std::optional<Clock::time_point> deadline;
    if (budgetMs > 0) deadline = Clock::now() + std::chrono::milliseconds(budgetMs);
    // This is the error reported if ConnectFirst fails without changing result.
    int result = ETIMEDOUT;
    const int fd = ConnectFirst(addresses, deadline, peer, result);
    if (fd < 0) error = ConnectError(result, host, port, timeoutMs);
    return fd;
}

int ConnectToHost(const std::string& host, int port, int timeoutMs, SocketAddress& peer) {
    CheckHostName(host);
    CheckPort(port);
    const std::string bare = BareHost(host);
    // One time-out covers the lookup and every address the name has, as the user waits for all.
    const auto start = Clock::now();
    const std::vector<SocketAddress> addresses = Resolve(bare, port, timeoutMs);
    int left = timeoutMs;
    if (timeoutMs > 0) {
        // With timeoutMs 5000 and a 1200 ms lookup, 3800 ms are left for connecting; if 5000 ms or
        // more have passed, left is 0 or less and the time-out error is raised without connecting.
        left = int(timeoutMs - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        if (left <= 0) throw Exception(ConnectError(ETIMEDOUT, bare, port, timeoutMs));
    }
    std::string error;
    const int fd = ConnectToAddresses(addresses, bare, port, left, timeoutMs, peer, error);
    if (fd < 0) throw Exception(error);
    return fd;
}

bool IsReusable(int fd) {
    pollfd p{fd, POLLIN, 0};
    int ready;
    // A zero time-out only samples the state, and EINTR is retried; any other poll failure leaves
    // ready below 0 and returns false.
    do ready = poll(&p, 1, 0);
    while (ready < 0 && errno == EINTR);
    // Readable means the server closed it or sent something unasked; either way a request
    // sent now would not get its own answer.
    return ready == 0;
}

std::uint64_t BytesReceived(int fd) {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return 0;
    // Kernels older than 4.1 do not fill the field in.
    if (size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) return 0;
    return info.tcpi_bytes_received;
}

void CloseSocket(int fd) {
    if (fd >= 0) close(fd);
}

}  // namespace http
