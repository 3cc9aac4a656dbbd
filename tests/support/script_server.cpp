/*
 * Runs the scripted server and its helpers. Construction binds and listens, then starts an
 * acceptor thread that accepts connections, adds a slot for each under mutex_ and starts a Serve
 * thread for it. Serve reads a request up to its blank line, records it, takes the next reply,
 * sends it and then stalls, resets, closes or reads the next request. Every blocking wait polls in
 * 20 ms ticks, so setting stop_ ends every thread, and changed_ wakes the test threads waiting on
 * connection state. RefusingPort and UnansweredPort make ports that refuse or ignore connections,
 * and ErrorOf turns a thrown Exception into its message.
 */
#include "tests/support/script_server.h"

#include "platform/exception.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Each poll gives up after this long, so a thread notices stop_ within about one tick.
constexpr int kTickMs = 20;  // how often blocked threads look at the stop flag

/// A TCP socket bound to `address` ("127.0.0.1", "::1", "fe80::1%lo") and `port` (0: a free
/// one, stored in `port`).
int BoundSocket(const std::string& address, int& port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    // Numeric only, so no name is looked up; a scope such as "%lo" is part of the address, and
    // only the first result is used.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        throw std::runtime_error("not an address to listen on: " + address);
    sockaddr_storage storage{};
    // Copied out before freeaddrinfo frees the result.
    socklen_t length = found->ai_addrlen;
    std::memcpy(&storage, found->ai_addr, length);
    freeaddrinfo(found);
    const int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    // "::" takes IPv6 only, so that the same port stays free for IPv4.
    const int on = 1;
    if (storage.ss_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        const int error = errno;
        close(fd);
        throw std::runtime_error("bind to " + address + " port " + std::to_string(port) +
                                 " failed: " + std::strerror(error));
    }
    // With port 0 the kernel picks a port, which is read back here.
    getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
    port = storage.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    return fd;
}

const char* Loopback(bool ipv6) {
    return ipv6 ? "::1" : "127.0.0.1";
}

/// Waits for `events` on `fd` for one tick; returns the events that came, 0 on none.
short WaitFor(int fd, short events) {
    pollfd p{fd, events, 0};
    return poll(&p, 1, kTickMs) > 0 ? p.revents : 0;
}

}  // namespace

// HttpReply("404 Not Found", "hi") gives "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nhi";
// the added CR LF ends the header block after `headers`.
ScriptedReply HttpReply(const std::string& status, const std::string& body, const std::string& headers) {
    ScriptedReply reply;
    reply.bytes =
        "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers + "\r\n" + body;
    return reply;
}

ScriptedReply JpegReply(const Bytes& jpeg) {
    return HttpReply("200 OK", AsText(jpeg), "Content-Type: image/jpeg\r\n");
}

std::string ScriptedRequest::RequestLine() const {
    // With no CR LF, find gives npos and the whole of raw comes back.
    return raw.substr(0, raw.find("\r\n"));
}

std::vector<std::string> ScriptedRequest::Headers(const std::string& name) const {
    std::vector<std::string> values;
    std::size_t start = raw.find("\r\n");
    // Example: for "GET / HTTP/1.1\r\nHost: a\r\n\r\n" (27 bytes), start moves 14, 23, 25; the
    // blank line gives an empty line, after which start + 2 reaches 27 and the loop ends.
    while (start != std::string::npos && start + 2 < raw.size()) {
        start += 2;
        const std::size_t end = raw.find("\r\n", start);
        const std::string line = raw.substr(start, end - start);
        // The colon must follow the name at once: "host" matches "Host: a" but neither "Hostname:
        // a" nor "Host : a".
        if (line.size() > name.size() && line[name.size()] == ':' &&
            strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
            // Spaces after the colon are skipped; "Host:" alone gives "".
            const std::size_t value = line.find_first_not_of(' ', name.size() + 1);
            values.push_back(value == std::string::npos ? "" : line.substr(value));
        }
        start = end;
    }
    return values;
}

std::string ScriptedRequest::Header(const std::string& name) const {
    const auto values = Headers(name);
    return values.empty() ? "" : values.front();
}

ScriptServer::ScriptServer(std::vector<ScriptedReply> replies, bool ipv6) : replies_(std::move(replies)) {
    Listen(Loopback(ipv6), 0);
}

ScriptServer::ScriptServer(Responder respond, bool ipv6) : respond_(std::move(respond)) {
    Listen(Loopback(ipv6), 0);
}

ScriptServer::ScriptServer(const std::string& address, int port, Responder respond) : respond_(std::move(respond)) {
    Listen(address, port);
}

void ScriptServer::Listen(const std::string& address, int port) {
    port_ = port;
    listener_ = BoundSocket(address, port_);
    if (listen(listener_, 16) != 0) throw std::runtime_error("listen failed");
    // Started last, once listener_ and port_ are set, since the thread reads them.
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

ScriptServer::~ScriptServer() {
    stop_ = true;
    // stop_ ends every loop within a tick. The acceptor is joined first because it alone adds to
    // threads_, without the lock.
    acceptor_.join();
    for (auto& thread : threads_) thread.join();  // the acceptor has stopped adding to them
    close(listener_);
}

std::vector<ScriptedRequest> ScriptServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int ScriptServer::Connections() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(closedByClient_.size());
}

void ScriptServer::HangUp(int index) {
    std::unique_lock lock(mutex_);
    // An index not yet accepted is ignored. Otherwise the state goes to 1 here, and Serve sets it
    // to 2 once it has closed the socket.
    if (index >= static_cast<int>(hangUps_.size())) return;
    hangUps_[index] = 1;
    changed_.wait_for(lock, std::chrono::seconds(1), [&] { return hangUps_[index] == 2; });
}

int ScriptServer::WaitForConnections(int count, int ms) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(ms),
                      [&] { return static_cast<int>(closedByClient_.size()) >= count; });
    // Returns the count on a timeout too, so the caller compares it with `count`.
    return static_cast<int>(closedByClient_.size());
}

bool ScriptServer::WaitClosedByClient(int index, int ms) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        return index < static_cast<int>(closedByClient_.size()) && closedByClient_[index];
    });
}

void ScriptServer::MarkClosedByClient(int index) {
    std::lock_guard lock(mutex_);
    // Wakes every waiter, since they wait on different conditions.
    closedByClient_[index] = true;
    changed_.notify_all();
}

void ScriptServer::AcceptLoop() {
    while (!stop_) {
        if (!(WaitFor(listener_, POLLIN) & POLLIN)) continue;
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept is skipped and polling goes on.
        if (fd < 0) continue;
        int index;
        {
            std::lock_guard lock(mutex_);
            // Indexes count connections in order of acceptance. The slots exist before the Serve
            // thread starts, so Serve and HangUp can index them.
            index = static_cast<int>(closedByClient_.size());
            closedByClient_.push_back(false);
            hangUps_.push_back(0);
            changed_.notify_all();
        }
        threads_.emplace_back([this, index, fd] { Serve(index, fd); });
    }
}

void ScriptServer::Serve(int index, int fd) {
    std::string pending;
    std::string raw;
    while (!stop_) {
        // False when the peer closed or failed, on stop, or when a hang-up was asked for.
        if (!ReadRequest(index, fd, pending, raw)) {
            std::lock_guard lock(mutex_);
            if (hangUps_[index] == 1) {
                // Closed before HangUp returns, so the client finds the connection gone.
                close(fd);
                fd = -1;
                hangUps_[index] = 2;
            } else if (!stop_) {
                closedByClient_[index] = true;
            }
            changed_.notify_all();
            break;
        }
        // Bytes past the blank line stay in `pending` and begin the next request.
        ScriptedRequest request{index, raw};
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            changed_.notify_all();
        }
        const ScriptedReply reply = NextReply(request);
        if (!Send(fd, reply)) {
            // A failed send counts as the client having closed.
            MarkClosedByClient(index);
            break;
        }
        if (reply.stall) {
            Hold(fd);
            if (!stop_) MarkClosedByClient(index);
            break;
        }
        if (reply.reset) {
            // A zero linger time makes close() send RST and drop what is still unsent.
            const linger abort{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            // The close at the end then sends the RST.
            break;
        }
        // With no stall, reset or close, the loop reads the next request on the same connection.
        if (reply.close) break;
    }
    // fd is -1 when a hang-up has already closed it.
    if (fd >= 0) close(fd);
}

ScriptedReply ScriptServer::NextReply(const ScriptedRequest& request) {
    // The responder runs without the lock, on the connection's own thread, so several connections
    // may call it at once.
    if (respond_) return respond_(request);
    std::lock_guard lock(mutex_);
    // One shared cursor: replies go to requests in order of arrival, across connections. The empty
    // fallback reply sends nothing, and its close flag ends the connection.
    if (nextReply_ < replies_.size()) return replies_[nextReply_++];
    ScriptedReply none;
    none.close = true;
    return none;
}

bool ScriptServer::ReadRequest(int index, int fd, std::string& pending, std::string& request) {
    for (;;) {
        const std::size_t end = pending.find("\r\n\r\n");
        if (end != std::string::npos) {
            request = pending.substr(0, end + 4);
            pending.erase(0, end + 4);
            return true;
        }
        // stop_ and the hang-up state are checked between ticks, so either ends the wait within
        // about 20 ms.
        if (stop_) return false;
        {
            std::lock_guard lock(mutex_);
            if (hangUps_[index]) return false;
        }
        if (!WaitFor(fd, POLLIN)) continue;
        char buffer[4096];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        // 0 means the peer closed, below 0 an error.
        if (n <= 0) return false;
        pending.append(buffer, static_cast<std::size_t>(n));
    }
}

bool ScriptServer::Send(int fd, const ScriptedReply& reply) {
    auto sendAll = [&](const char* data, std::size_t size) {
        while (size > 0) {
            if (stop_) return false;
            if (!(WaitFor(fd, POLLOUT) & (POLLOUT | POLLERR | POLLHUP))) continue;
            // MSG_NOSIGNAL gives an error rather than SIGPIPE on a closed peer. MSG_DONTWAIT makes
            // a full buffer give EAGAIN and a new poll, so stop_ is still checked.
            const ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    };
    // The bytes and then the filler, from `trickleFrom` on in steps of `trickleBytes` with a
    // pause after each when trickling.
    const std::string filler(64 * 1024, 'x');
    const std::size_t total = reply.bytes.size() + reply.fill;
    // A trickleBytes of 0 counts as 1. Without trickling, a step is the 64 KiB of filler.
    const std::size_t step = reply.trickleMs > 0 ? std::max<std::size_t>(reply.trickleBytes, 1) : filler.size();
    std::size_t sent = reply.trickleMs > 0 ? std::min(reply.trickleFrom, total) : 0;
    // trickleFrom must not exceed the size of `bytes`: beyond it, Send returns false without
    // sending.
    if (sent > 0 && (sent > reply.bytes.size() || !sendAll(reply.bytes.data(), sent))) return false;
    while (sent < total) {
        std::size_t n = std::min(step, total - sent);
        // Example: 10 bytes and a fill of 100000 with no trickle send 10, then 65536 and then
        // 34464 filler bytes; a step never crosses from `bytes` into the filler.
        if (sent < reply.bytes.size()) {
            n = std::min(n, reply.bytes.size() - sent);
            if (!sendAll(reply.bytes.data() + sent, n)) return false;
        } else if (!sendAll(filler.data(), std::min(n, filler.size()))) {
            return false;
        } else {
            n = std::min(n, filler.size());
        }
        sent += n;
        if (reply.trickleMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.trickleMs));
    }
    return true;
}

void ScriptServer::Hold(int fd) {
    char buffer[4096];
    while (!stop_) {
        // A hang-up or error also ends the poll and makes recv return 0 or less; received data is
        // dropped.
        if (WaitFor(fd, POLLIN) && recv(fd, buffer, sizeof buffer, 0) <= 0) return;
    }
}

RefusingPort::RefusingPort(const std::string& address, int port) : port_(port) {
    // Bound but never listening, so a connection attempt is refused.
    fd_ = BoundSocket(address, port_);
}
RefusingPort::~RefusingPort() {
    close(fd_);
}

UnansweredPort::UnansweredPort(const std::string& address, int port) : port_(port) {
    listener_ = BoundSocket(address, port_);
    listen(listener_, 0);
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    // Reads back the address with its port, so the fillers connect to this socket.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&storage), &length);
    // Fill the accept queue until a connection attempt stays unanswered.
    for (int i = 0; i < 16; ++i) {
        const int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        fillers_.push_back(fd);
        // A non-blocking connect that completes at once took a queue place; the loop moves on.
        if (connect(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0) continue;
        pollfd p{fd, POLLOUT, 0};
        // No answer within 200 ms means the queue is full, and the fillers stay open to keep it
        // so. After 16 tries without that, everything is closed and an error is thrown.
        if (poll(&p, 1, 200) == 0) return;
    }
    for (int fd : fillers_) close(fd);
    close(listener_);
    throw std::runtime_error("could not fill the backlog of a listening socket");
}

UnansweredPort::~UnansweredPort() {
    for (int fd : fillers_) close(fd);
    close(listener_);
}

std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& error) {
        return error.Message();
    }
    return "";
}
