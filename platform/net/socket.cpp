#include "platform/net/socket.h"

#include "platform/exception.h"
#include "platform/net/race.h"
#include "platform/net/resolver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

namespace net {
namespace {

std::string Where(const std::string& host, int port) {
    return host + " port " + std::to_string(port);
}

std::string ConnectError(int error, const std::string& host, int port, int timeoutMs) {
    // "Refused" alone leaves a newcomer guessing; the usual cause is a port typed wrong.
    if (error == ECONNREFUSED)
        return "Connection refused by " + Where(host, port) +
               ": no server takes connections on that port there (a wrong port, or the camera's web server is off)";
    if (error == ETIMEDOUT && timeoutMs > 0)
        return "Connection to " + Where(host, port) + " timed out after " + std::to_string(timeoutMs) + " ms";
    if (error == ETIMEDOUT) return "Connection to " + Where(host, port) + " timed out";
    return "Cannot connect to " + Where(host, port) + ": " + std::strerror(error);
}

}  // namespace

int ConnectToAddresses(std::vector<SocketAddress>& addresses, LateAnswers* late, const std::string& host, int port,
                       const platform::Deadline& deadline, int timeoutMs, SocketAddress& peer, std::string& error) {
    int result = ETIMEDOUT;
    const int fd = ConnectFirst(addresses, late, deadline, peer, result);
    if (fd < 0) error = ConnectError(result, host, port, timeoutMs);
    return fd;
}

int ConnectToHost(const std::string& host, int port, int timeoutMs, SocketAddress& peer) {
    CheckHostName(host);
    CheckPort(port);
    const std::string bare = BareHost(host);
    // One time-out covers the lookup and every address the name has, as the user waits for all.
    const platform::Deadline deadline = platform::Deadline::In(timeoutMs);
    Resolution found = Resolve(bare, port, deadline, timeoutMs);
    if (deadline.Passed()) throw Exception(ConnectError(ETIMEDOUT, bare, port, timeoutMs));
    std::string error;
    const int fd = ConnectToAddresses(found.addresses, found.late.get(), bare, port, deadline, timeoutMs, peer, error);
    if (fd < 0) throw Exception(error);
    return fd;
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

}  // namespace net
