// Multicast DNS through avahi-daemon's socket, as the system's own mDNS lookup module does: one
// connection per question, one request line ("RESOLVE-HOSTNAME-IPV4 cam.local"), one answer line
// ("+ 2 0 cam.local 192.168.1.20", the interface index first, or "-15 Timeout reached").
#include "platform/net/lookup.h"
#include "platform/wait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>

namespace net {
namespace {

constexpr std::size_t kMaxLine = 1024;  // avahi-daemon's answers are a few dozen bytes

struct Question {
    explicit Question(int f) : family(f) {}
    int family;
    int fd = -1;
    std::string request;  // what is still to be sent
    std::string line;     // what has come of the answer
    bool done = false;
    std::optional<SocketAddress> found;
};

/// Connects to avahi-daemon; 0, or the errno it failed with.
int Open(const std::string& path, Question& q) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return ENAMETOOLONG;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    q.fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (q.fd < 0) return errno;
    if (connect(q.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return errno;
    return 0;
}

/// The address in avahi-daemon's answer `line` for `family`, when it found one.
std::optional<SocketAddress> Parse(const std::string& line, int family, int port) {
    std::istringstream words(line);
    std::string plus, name, text;
    int interface = 0;  // avahi-daemon's index; 0 or less: none
    int protocol = 0;
    if (!(words >> plus >> interface >> protocol >> name) || plus != "+") return std::nullopt;
    // The address is the last word: the name may be written with blanks in it.
    for (std::string word; words >> word;) text = word;
    std::optional<SocketAddress> a = SocketAddress::Parse(family, text, port);
    if (!a || family != AF_INET6) return a;
    // A link-local address is reached through the interface it was found on; without one it
    // cannot be reached at all, and is no answer.
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&a->storage);
    if (IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr)) {
        if (interface <= 0) return std::nullopt;
        v6->sin6_scope_id = unsigned(interface);
    }
    return a;
}

/// Sends what is left of the request and reads what has come; marks the question done when its
/// answer line is in or the daemon hung up.
void Exchange(Question& q, short revents, int port) {
    if (!q.request.empty() && (revents & POLLOUT)) {
        const ssize_t sent = send(q.fd, q.request.data(), q.request.size(), MSG_NOSIGNAL);
        if (sent > 0) q.request.erase(0, std::size_t(sent));
        else if (sent < 0 && errno != EAGAIN && errno != EINTR) q.done = true;
    }
    if (!(revents & (POLLIN | POLLERR | POLLHUP))) return;
    char buffer[256];
    const ssize_t got = recv(q.fd, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (got <= 0) {
        q.done = true;
        return;
    }
    q.line.append(buffer, std::size_t(got));
    const std::size_t end = q.line.find('\n');
    if (end != std::string::npos) {
        q.found = Parse(q.line.substr(0, end), q.family, port);
        q.done = true;
    } else if (q.line.size() > kMaxLine) {
        q.done = true;
    }
}

}  // namespace

Answer LookUpMdns(const std::string& socketPath, const std::string& name, int port, bool ipv4, bool ipv6,
                  const Deadline& deadline) {
    std::vector<Question> questions;
    if (ipv6) questions.emplace_back(AF_INET6);
    if (ipv4) questions.emplace_back(AF_INET);
    struct Closer {
        std::vector<Question>& questions;
        ~Closer() {
            for (const Question& q : questions)
                if (q.fd >= 0) close(q.fd);
        }
    } closer{questions};
    Answer answer;
    for (Question& q : questions) {
        const int error = Open(socketPath, q);
        if (error == ENOENT || error == ECONNREFUSED) {
            answer.outcome = Answer::Outcome::Unavailable;
            answer.why = "mDNS is not available (avahi-daemon is not running)";
            return answer;
        }
        if (error) {
            answer.outcome = Answer::Outcome::Unavailable;
            answer.why = std::string("mDNS is not available: ") + std::strerror(error);
            return answer;
        }
        q.request =
            std::string(q.family == AF_INET ? "RESOLVE-HOSTNAME-IPV4 " : "RESOLVE-HOSTNAME-IPV6 ") + name + "\n";
    }

    std::optional<Clock::time_point> firstFound;
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<Question*> open;
        for (Question& q : questions) {
            if (q.done) continue;
            fds.push_back({q.fd, short(q.request.empty() ? POLLIN : POLLIN | POLLOUT), 0});
            open.push_back(&q);
        }
        if (fds.empty()) break;
        const Deadline until = firstFound ? deadline.Before(*firstFound + kResolutionDelay) : deadline;
        if (until.Passed()) break;
        const int ready = platform::ServedPoll(fds.data(), fds.size(), until);
        if (ready < 0 && errno != EINTR) break;
        for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i) {
            if (fds[i].revents) Exchange(*open[i], fds[i].revents, port);
            if (open[i]->found && !firstFound) firstFound = Clock::now();
        }
    }

    bool all = true;
    for (const Question& q : questions) {
        if (q.found) answer.addresses.push_back(*q.found);
        all = all && q.done;
    }
    if (!answer.addresses.empty()) answer.outcome = Answer::Outcome::Found;
    else if (all) answer.outcome = Answer::Outcome::NotFound;
    else answer.why = "avahi-daemon did not answer";
    return answer;
}

}  // namespace net
