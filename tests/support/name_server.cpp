#include "tests/support/name_server.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdint>

namespace {

constexpr std::uint16_t kTypeA = 1;
constexpr std::uint16_t kTypeAaaa = 28;

// Names match whatever their letter case.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

/// An answer record for the question's name (a pointer to it), of `type`, holding `data`.
void AddRecord(std::vector<unsigned char>& reply, std::uint16_t type, const unsigned char* data, std::uint8_t size) {
    // 0xC0 12 points at offset 12, where the question's name follows the 12-byte header; class IN,
    // a 60 s time to live, then the data's length.
    const unsigned char head[] = {0xC0,
                                  12,  // the question's name
                                  std::uint8_t(type >> 8),
                                  std::uint8_t(type),
                                  0,
                                  1,  // type, IN
                                  0,
                                  0,
                                  0,
                                  60,  // time to live
                                  0,
                                  size};
    reply.insert(reply.end(), std::begin(head), std::end(head));
    reply.insert(reply.end(), data, data + size);
}

}  // namespace

NameServer::NameServer(bool silent, const std::string& address, int port) : silent_(silent), address_(address) {
    sockaddr_storage bound{};
    socklen_t length = 0;
    // A "%" suffix names an interface, as in "fe80::1%lo", looked up for the scope id.
    const std::size_t percent = address.find('%');
    if (address.find(':') != std::string::npos) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(bound);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(std::uint16_t(port));
        inet_pton(AF_INET6, address.substr(0, percent).c_str(), &v6.sin6_addr);
        if (percent != std::string::npos) v6.sin6_scope_id = if_nametoindex(address.c_str() + percent + 1);
        length = sizeof v6;
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(bound);
        v4.sin_family = AF_INET;
        v4.sin_port = htons(std::uint16_t(port));
        inet_pton(AF_INET, address.c_str(), &v4.sin_addr);
        length = sizeof v4;
    }
    fd_ = socket(bound.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // getsockname reads back the port actually bound, so port 0 yields one the system chose.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&bound), length) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        throw std::runtime_error("cannot bind a UDP socket on " + address);
    port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                              : reinterpret_cast<sockaddr_in&>(bound).sin_port);
    // Started last, once fd_ and port_ are set.
    thread_ = std::thread([this] { Serve(); });
}

NameServer::~NameServer() {
    // Serve polls for at most 20 ms, so the join waits no longer than that plus one pass.
    stop_ = true;
    thread_.join();
    close(fd_);
}

void NameServer::Set(const std::string& name, NameRecords records) {
    // Big enough for either family; the addresses are only checked here.
    unsigned char address[sizeof(in6_addr)];
    for (const std::string& text : records.ipv4)
        if (inet_pton(AF_INET, text.c_str(), address) != 1) throw std::runtime_error("not an IPv4 address: " + text);
    for (const std::string& text : records.ipv6)
        if (inet_pton(AF_INET6, text.c_str(), address) != 1) throw std::runtime_error("not an IPv6 address: " + text);
    const std::lock_guard lock(mutex_);
    // Replaces any earlier records for the name.
    records_[Lower(name)] = std::move(records);
}

std::string NameServer::Address() const {
    // An IPv6 address is bracketed: "[::1]:5353".
    const std::string host = address_.find(':') == std::string::npos ? address_ : "[" + address_ + "]";
    return host + ":" + std::to_string(port_);
}

std::vector<std::string> NameServer::Asked() const {
    const std::lock_guard lock(mutex_);
    return asked_;
}

/// The reply to `query`: its header and question, with the answers the name has. Empty when the
/// query cannot be read or is to go unanswered.
std::vector<unsigned char> NameServer::Reply(const unsigned char* query, std::size_t size, int& delayMs) {
    // Shorter than the 12-byte header: no reply.
    if (size < 12) return {};
    // The question's name: labels up to the zero one, then type and class.
    std::string name;
    std::size_t end = 12;
    while (end < size && query[end] != 0) {
        const std::size_t label = query[end];
        if (end + 1 + label > size) return {};
        if (!name.empty()) name += '.';
        name.append(reinterpret_cast<const char*>(query) + end + 1, label);
        end += 1 + label;
    }
    // The zero label, type (2 bytes) and class (2) must fit.
    if (end + 5 > size) return {};
    const std::size_t questionEnd = end + 5;
    const std::uint16_t type = std::uint16_t((query[end + 1] << 8) | query[end + 2]);

    NameRecords records;
    bool own = false;
    {
        const std::lock_guard lock(mutex_);
        // Noted even when the question then gets no reply.
        asked_.push_back((type == kTypeA ? "A " : type == kTypeAaaa ? "AAAA " : "other ") + name);
        const auto found = records_.find(Lower(name));
        own = found != records_.end();
        if (own) records = found->second;
    }
    if (!own) {
        if (silent_) return {};
        records.ipv4 = {"127.0.0.1"};
    }
    // A dropped question gets no reply at all, so the client waits for its timeout.
    if ((type == kTypeA && records.dropIpv4) || (type == kTypeAaaa && records.dropIpv6)) return {};
    delayMs = type == kTypeA ? records.delayIpv4Ms : type == kTypeAaaa ? records.delayIpv6Ms : 0;

    // Keeps the query's id and question; everything after the question is dropped.
    std::vector<unsigned char> reply(query, query + questionEnd);
    reply[2] = 0x81;                                                        // a response, recursion desired
    // A missing name answers with code 3, the name does not exist.
    reply[3] = std::uint8_t(0x80 | (records.missing ? 3 : records.rcode));  // recursion available; the answer code
    reply[4] = 0, reply[5] = 1;                                             // one question
    // Answer, authority and additional counts start at zero.
    for (int i = 6; i < 12; ++i) reply[i] = 0;                              // its answers are counted below
    int answers = 0;
    // Other types, and error codes, get the header and question with no answers.
    if (!records.missing && records.rcode == 0 && type == kTypeA) {
        for (const std::string& text : records.ipv4) {
            in_addr address{};
            inet_pton(AF_INET, text.c_str(), &address);
            AddRecord(reply, kTypeA, reinterpret_cast<const unsigned char*>(&address), 4);
            ++answers;
        }
    } else if (!records.missing && records.rcode == 0 && type == kTypeAaaa) {
        for (const std::string& text : records.ipv6) {
            in6_addr address{};
            inet_pton(AF_INET6, text.c_str(), &address);
            AddRecord(reply, kTypeAaaa, reinterpret_cast<const unsigned char*>(&address), 16);
            ++answers;
        }
    }
    // Only the low byte of the count is written.
    reply[7] = std::uint8_t(answers);
    return reply;
}

void NameServer::Serve() {
    // Replies due later, each with when it is due and whom it goes to.
    struct Due {
        std::chrono::steady_clock::time_point at;
        std::vector<unsigned char> reply;
        sockaddr_storage to;
        socklen_t toLength;
    };
    std::vector<Due> due;
    unsigned char buffer[1500];
    while (!stop_) {
        const auto now = std::chrono::steady_clock::now();
        // Sends every reply now due, before waiting for more questions.
        for (auto d = due.begin(); d != due.end();) {
            if (d->at > now) {
                ++d;
                continue;
            }
            sendto(fd_, d->reply.data(), d->reply.size(), 0, reinterpret_cast<sockaddr*>(&d->to), d->toLength);
            d = due.erase(d);
        }
        pollfd p{fd_, POLLIN, 0};
        // Polls for 1 ms while replies wait, so they leave within a few milliseconds of due.
        if (poll(&p, 1, due.empty() ? 20 : 1) <= 0) continue;
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n <= 0) continue;
        // Counts every datagram, including ones that get no reply.
        ++questions_;
        int delayMs = 0;
        std::vector<unsigned char> reply = Reply(buffer, std::size_t(n), delayMs);
        if (reply.empty()) continue;
        if (delayMs > 0)
            due.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs), std::move(reply),
                           from, fromLength});
        else sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
}
