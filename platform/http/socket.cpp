#include "platform/http/socket.h"

#include "platform/exception.h"
#include "platform/http/resolver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

namespace http {
namespace {

using Clock = std::chrono::steady_clock;

int PortOf(const sockaddr* address) {
    if (address->sa_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
}

std::string Where(const std::string& host, int port) {
    return host + " port " + std::to_string(port);
}

/// Waits for a non-blocking connect to finish; returns 0 or the errno it ended with, or
/// ETIMEDOUT when `timeoutMs` (> 0) passes first.
int FinishConnect(int fd, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return ETIMEDOUT;
            wait = static_cast<int>(left.count());
        }
        pollfd p{fd, POLLOUT, 0};
        const int ready = poll(&p, 1, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return errno;
        if (ready == 0) continue;  // the deadline check above ends the wait
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
        return error;
    }
}

std::string ConnectError(int error, const std::string& host, int port, int timeoutMs) {
    if (error == ECONNREFUSED) return "Connection refused by " + Where(host, port);
    if (error == ETIMEDOUT)
        return "Connection to " + Where(host, port) + " timed out after " + std::to_string(timeoutMs) + " ms";
    return "Cannot connect to " + Where(host, port) + ": " + std::strerror(error);
}

}  // namespace

bool SocketAddress::SameAs(const sockaddr* other, socklen_t otherLength) const {
    const sockaddr* mine = Get();
    if (length == 0 || otherLength == 0 || mine->sa_family != other->sa_family) return false;
    if (mine->sa_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(mine);
        const auto* b = reinterpret_cast<const sockaddr_in*>(other);
        return a->sin_port == b->sin_port && a->sin_addr.s_addr == b->sin_addr.s_addr;
    }
    if (mine->sa_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(mine);
        const auto* b = reinterpret_cast<const sockaddr_in6*>(other);
        return a->sin6_port == b->sin6_port && a->sin6_scope_id == b->sin6_scope_id &&
               std::memcmp(&a->sin6_addr, &b->sin6_addr, sizeof a->sin6_addr) == 0;
    }
    return false;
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


std::string BareHost(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

void CheckHostName(const std::string& host) {
    if (host.empty()) throw Exception("No host is set to connect to");
    for (unsigned char c : host) {
        if (c <= ' ' || c == 0x7f)
            throw Exception("Host '" + host + "' is not a valid host name: it contains a blank or control character");
    }
}

void CheckPort(int port) {
    if (port < 1 || port > 65535)
        throw Exception("Port " + std::to_string(port) + " is out of range (1 to 65535)");
}

namespace {
/// Connects a new socket to `address`; returns 0 with the socket in `fd`, or the errno it failed with.
int TryConnect(const sockaddr* address, socklen_t length, int timeoutMs, int& fd) {
    fd = socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    int result = 0;
    if (connect(fd, address, length) != 0) result = errno == EINPROGRESS ? FinishConnect(fd, timeoutMs) : errno;
    if (result != 0) {
        close(fd);
        fd = -1;
    }
    return result;
}
}  // namespace

int ConnectToAddress(const sockaddr* address, socklen_t length, const std::string& host, int timeoutMs,
                     std::string& error) {
    int fd = -1;
    const int result = TryConnect(address, length, timeoutMs, fd);
    if (result != 0) error = ConnectError(result, host, PortOf(address), timeoutMs);
    return fd;
}

int ConnectToHost(const std::string& host, int port, int timeoutMs, SocketAddress& peer) {
    CheckHostName(host);
    CheckPort(port);
    const std::string bare = BareHost(host);
    // One time-out covers the lookup and every address the name has, as the user waits for all.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::vector<SocketAddress> addresses = Resolve(bare, port, timeoutMs);
    int result = ETIMEDOUT;
    for (const SocketAddress& a : addresses) {
        int left = timeoutMs;
        if (timeoutMs > 0) {
            left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (left <= 0) break;
        }
        int fd = -1;
        result = TryConnect(a.Get(), a.length, left, fd);
        if (result == 0) {
            peer = a;
            return fd;
        }
    }
    throw Exception(ConnectError(result, bare, port, timeoutMs));
}

bool IsReusable(int fd) {
    pollfd p{fd, POLLIN, 0};
    int ready;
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
