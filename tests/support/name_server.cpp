#include "tests/support/name_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace {

constexpr std::uint16_t kTypeA = 1;

/// The reply to `query`: its header and question, with the answer when it asks for an IPv4
/// address. Empty when the query cannot be read.
std::vector<std::uint8_t> Reply(const std::uint8_t* query, std::size_t size) {
    if (size < 12) return {};
    // The question's name: labels up to the zero one, then type and class.
    std::size_t end = 12;
    while (end < size && query[end] != 0) end += 1 + query[end];
    if (end + 5 > size) return {};
    const std::size_t questionEnd = end + 5;
    const bool wantsIpv4 = ((query[end + 1] << 8) | query[end + 2]) == kTypeA;

    std::vector<std::uint8_t> reply(query, query + questionEnd);
    reply[2] = 0x81;  // a response, recursion desired
    reply[3] = 0x80;  // recursion available, no error
    reply[4] = 0, reply[5] = 1;                // one question
    reply[6] = 0, reply[7] = wantsIpv4;        // its answer, if any
    for (int i = 8; i < 12; ++i) reply[i] = 0;  // nothing else
    if (wantsIpv4) {
        const std::uint8_t answer[] = {0xC0, 12,                // the question's name
                                       0, kTypeA, 0, 1,         // A, IN
                                       0, 0, 0, 60,             // time to live
                                       0, 4, 127, 0, 0, 1};     // 127.0.0.1
        reply.insert(reply.end(), std::begin(answer), std::end(answer));
    }
    return reply;
}

}  // namespace

NameServer::NameServer(bool silent) : silent_(silent) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot bind a UDP socket on loopback");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

NameServer::~NameServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
}

std::string NameServer::Address() const { return "127.0.0.1:" + std::to_string(port_); }

void NameServer::Serve() {
    std::uint8_t buffer[1500];
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n <= 0) continue;
        ++questions_;
        if (silent_) continue;
        const std::vector<std::uint8_t> reply = Reply(buffer, std::size_t(n));
        if (!reply.empty())
            sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
}
