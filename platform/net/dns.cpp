// DNS through c-ares, which lets the caller wait for its answers on its own
// thread: the system's getaddrinfo waits as long as resolv.conf says (up to five tries of 30 s
// each for every name server, RES_MAXRETRY and RES_MAXRETRANS in resolv.h), and only a thread
// could cut it short. resolv.conf is read here, as the
// system reads it, and handed to c-ares: c-ares 1.18 reads neither "timeout:" nor "attempts:",
// takes no name server with a zone, and walks the search list for each address family on its
// own, so that A and AAAA could come from two different names.
#include "platform/exception.h"
#include "platform/net/lookup.h"
#include "platform/net/resolv_conf.h"
#include "platform/wait.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <optional>

namespace net {
namespace {

/// One question to c-ares and its answer.
struct Question {
    bool done = false;
    bool taken = false;  // its addresses have been handed on
    int status = ARES_ETIMEOUT;
    std::vector<SocketAddress> found;
};

void OnAnswer(void* arg, int status, int /*timeouts*/, ares_addrinfo* result) noexcept {
    auto& question = *static_cast<Question*>(arg);
    question.done = true;
    question.status = status;
    if (!result) return;
    try {
        for (const ares_addrinfo_node* n = result->nodes; n && status == ARES_SUCCESS; n = n->ai_next)
            question.found.push_back(SocketAddress::From(n->ai_addr, n->ai_addrlen));
    } catch (...) {
        question.status = ARES_ENOMEM;
    }
    ares_freeaddrinfo(result);
}

bool Found(const Question& q) {
    return q.done && q.status == ARES_SUCCESS && !q.found.empty();
}

// c-ares's sockets, made and used as c-ares makes and uses them, except that a link-local name
// server is reached through the interface its "nameserver" line names.
ares_socket_t OpenSocket(int domain, int type, int protocol, void*) {
    return socket(domain, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
}
int CloseSocket(ares_socket_t fd, void*) {
    return close(fd);
}
int Connect(ares_socket_t fd, const sockaddr* address, ares_socklen_t length, void* config) {
    const auto& servers = static_cast<const ResolverConfig*>(config)->servers;
    if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        sockaddr_in6 zoned;
        std::memcpy(&zoned, address, sizeof zoned);
        for (const NameServerAddress& server : servers) {
            in6_addr ip{};
            if (server.scope && inet_pton(AF_INET6, server.address.c_str(), &ip) == 1 &&
                std::memcmp(&ip, &zoned.sin6_addr, sizeof ip) == 0 && ntohs(zoned.sin6_port) == server.port)
                zoned.sin6_scope_id = server.scope;
        }
        return connect(fd, reinterpret_cast<const sockaddr*>(&zoned), sizeof zoned);
    }
    return connect(fd, address, length);
}
ares_ssize_t Receive(ares_socket_t fd, void* buffer, std::size_t size, int flags, sockaddr* from,
                     ares_socklen_t* length, void*) {
    return recvfrom(fd, buffer, size, flags, from, length);
}
ares_ssize_t Send(ares_socket_t fd, const iovec* pieces, int count, void*) {
    return writev(fd, pieces, count);
}
const ares_socket_functions kSockets = {OpenSocket, CloseSocket, Connect, Receive, Send};

class Channel {
public:
    /// A channel that asks the name servers of `config`, which must outlive it ("b" for
    /// `lookups`).
    explicit Channel(const char* lookups, const ResolverConfig* config = nullptr) {
        static const int initialised = ares_library_init(ARES_LIB_INIT_ALL);
        if (initialised != ARES_SUCCESS) throw Exception("Name lookup is not available");
        ares_options options{};
        options.lookups = const_cast<char*>(lookups);
        int mask = ARES_OPT_LOOKUPS;
        if (config) {
            // Each name asked is complete: the search list is walked here, once for both
            // families. A SERVFAIL or REFUSED is taken as the answer: c-ares 1.18 would ask the
            // next name server, but report the end of that as no answer at all.
            options.flags = ARES_FLAG_NOSEARCH | ARES_FLAG_NOCHECKRESP;
            options.ndomains = 0;
            options.timeout = config->timeoutMs;
            options.tries = config->attempts;
            mask |= ARES_OPT_FLAGS | ARES_OPT_DOMAINS | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES |
                    (config->rotate ? ARES_OPT_ROTATE : ARES_OPT_NOROTATE);
        }
        int status = ares_init_options(&channel_, &options, mask);
        if (status == ARES_SUCCESS && config) status = SetServers(*config);
        if (status != ARES_SUCCESS && channel_) {
            ares_destroy(channel_);
            channel_ = nullptr;
        }
        if (status == ARES_ENOMEM) throw std::bad_alloc();
        if (status != ARES_SUCCESS)
            throw Exception(std::string("Name lookup is not available: ") + ares_strerror(status));
        if (config) ares_set_socket_functions(channel_, &kSockets, const_cast<ResolverConfig*>(config));
    }
    /// Any question still open ends here, with ARES_EDESTRUCTION.
    ~Channel() {
        if (channel_) ares_destroy(channel_);
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    /// Asks for the addresses of `name` of `family` (AF_UNSPEC: both), answering `question`.
    void Ask(const std::string& name, int port, int family, Question& question) const {
        ares_addrinfo_hints hints{};
        hints.ai_family = family;
        hints.ai_socktype = SOCK_STREAM;
        // Sorted once both families are in, by the resolver.
        hints.ai_flags = ARES_AI_NUMERICSERV | ARES_AI_NOSORT;
        ares_getaddrinfo(channel_, name.c_str(), std::to_string(port).c_str(), &hints, OnAnswer, &question);
    }

    /// Appends the channel's sockets to `fds`; lowers `until` to its next retry or time-out.
    /// False when it waits for nothing.
    bool Watch(std::vector<pollfd>& fds, Deadline& until) const {
        ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
        const int mask = ares_getsock(channel_, sockets, ARES_GETSOCK_MAXNUM);
        bool any = false;
        for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
            const short events =
                short((ARES_GETSOCK_READABLE(mask, i) ? POLLIN : 0) | (ARES_GETSOCK_WRITABLE(mask, i) ? POLLOUT : 0));
            if (events) fds.push_back({sockets[i], events, 0});
            any = any || events;
        }
        timeval limit{};
        if (const timeval* next = ares_timeout(channel_, nullptr, &limit)) {
            until = until.Before(Clock::now() + std::chrono::seconds(next->tv_sec) +
                                 std::chrono::microseconds(next->tv_usec));
            any = true;
        }
        return any;
    }

    /// Handles what poll said of the sockets Watch gave (`fds`), or the time that passed.
    void Process(const pollfd* fds, std::size_t count) const {
        bool any = false;
        for (std::size_t i = 0; i < count; ++i) {
            if (!fds[i].revents) continue;
            any = true;
            const bool in = fds[i].revents & (POLLIN | POLLERR | POLLHUP), out = fds[i].revents & POLLOUT;
            ares_process_fd(channel_, in ? fds[i].fd : ARES_SOCKET_BAD, out ? fds[i].fd : ARES_SOCKET_BAD);
        }
        // Time for a retry or a time-out of the resolver's own.
        if (!any) ares_process_fd(channel_, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
    }

    /// Runs the channel's questions until `finished()` says so or `deadline()` passes; returns
    /// whether it finished.
    bool Run(const std::function<bool()>& finished, const std::function<Deadline()>& deadline) const {
        std::vector<pollfd> fds;
        while (!finished()) {
            Deadline until = deadline();
            if (until.Passed()) return false;
            fds.clear();
            if (!Watch(fds, until)) return false;  // nothing to wait for: no answer will come
            const int ready = platform::ServedPoll(fds.data(), fds.size(), until);
            if (ready < 0 && errno != EINTR) return false;
            for (pollfd& p : fds)
                if (ready <= 0) p.revents = 0;
            Process(fds.data(), fds.size());
        }
        return true;
    }

private:
    int SetServers(const ResolverConfig& config) {
        std::vector<ares_addr_port_node> nodes(config.servers.size());
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const NameServerAddress& server = config.servers[i];
            ares_addr_port_node& node = nodes[i];
            node.next = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
            node.family = server.address.find(':') == std::string::npos ? AF_INET : AF_INET6;
            inet_pton(node.family, server.address.c_str(), &node.addr);
            node.udp_port = node.tcp_port = server.port;
        }
        return ares_set_servers_ports(channel_, nodes.empty() ? nullptr : nodes.data());
    }

    ares_channel channel_ = nullptr;
};

/// What a name server said of a name it gave no address for: "" for a name that cannot be asked.
std::string NoAddressBecause(int status) {
    switch (status) {
    case ARES_ENOTFOUND:
    case ARES_ENONAME:
        return "the name server has no such name";
    case ARES_SUCCESS:
    case ARES_ENODATA:
        return "the name server has no address for it";
    case ARES_EBADNAME:
        return "";
    case ARES_ESERVFAIL:
        return "the name server answered SERVFAIL";
    case ARES_EREFUSED:
        return "the name server answered REFUSED";
    case ARES_ETIMEOUT:
    case ARES_ECONNREFUSED:
        return "the name server did not answer";
    default:
        return std::string("the name server's answer could not be used: ") + ares_strerror(status);
    }
}

bool Failure(int status) {
    return status != ARES_ENOTFOUND && status != ARES_ENONAME && status != ARES_SUCCESS && status != ARES_ENODATA &&
           status != ARES_EBADNAME;
}

/// A lookup in DNS: the candidate names in turn, each asked for both families at once.
class DnsLookup final : public LateAnswers {
public:
    explicit DnsLookup(const ResolverConfig& config) : config_(config), channel_("b", &config_) {}

    Answer Walk(const std::string& name, int port, const Deadline& deadline) {
        Answer answer;
        std::string failed;  // what the last candidate that failed got
        for (const std::string& candidate : Candidates(name, config_)) {
            // A name server that drops one kind of question (some home routers drop AAAA)
            // costs the resolution delay, not the whole time-out.
            questions_[0] = Question{}, questions_[1] = Question{};
            Question &ipv6 = questions_[0], &ipv4 = questions_[1];
            channel_.Ask(candidate, port, AF_INET6, ipv6);
            channel_.Ask(candidate, port, AF_INET, ipv4);
            std::optional<Clock::time_point> firstFound;
            const bool finished = channel_.Run(
                [&] {
                    if (!firstFound && (Found(ipv6) || Found(ipv4))) firstFound = Clock::now();
                    return ipv6.done && ipv4.done;
                },
                [&] { return firstFound ? deadline.Before(*firstFound + kResolutionDelay) : deadline; });
            if (Found(ipv6) || Found(ipv4)) {
                answer.outcome = Answer::Outcome::Found;
                answer.addresses = TakeFound();
                return answer;
            }
            if (!finished) {
                answer.why = "the name server did not answer";
                return answer;  // TimedOut
            }
            for (const Question* q : {&ipv6, &ipv4}) {
                if (q->status == ARES_ENOMEM) throw std::bad_alloc();
                if (Failure(q->status)) failed = NoAddressBecause(q->status);
            }
            answer.why = NoAddressBecause(ipv4.status == ARES_ENODATA ? ipv6.status : ipv4.status);
        }
        // A failure says more than "no such name": the name may exist where it failed.
        answer.outcome = failed.empty() ? Answer::Outcome::NotFound : Answer::Outcome::Unavailable;
        if (!failed.empty()) answer.why = failed;
        return answer;
    }

    bool Due() const override { return !questions_[0].done || !questions_[1].done; }
    void Watch(std::vector<pollfd>& fds, Deadline& until) const override { channel_.Watch(fds, until); }
    std::vector<SocketAddress> Take(const pollfd* fds, std::size_t count) override {
        channel_.Process(fds, count);
        return TakeFound();
    }

private:
    /// The addresses of the questions answered since last asked, IPv6 first.
    std::vector<SocketAddress> TakeFound() {
        std::vector<SocketAddress> found;
        for (Question& q : questions_) {
            if (!q.done || q.taken) continue;
            q.taken = true;
            if (Found(q)) found.insert(found.end(), q.found.begin(), q.found.end());
        }
        return found;
    }

    const ResolverConfig config_;
    Question questions_[2];  // outlive the channel, which answers them when destroyed at the latest
    const Channel channel_;
};

}  // namespace

Answer LookUpDns(const std::string& name, int port, const ResolverConfig& config, const Deadline& deadline) {
    if (config.attempts == 0) {
        // The system sends no question at all then.
        Answer none;
        none.outcome = Answer::Outcome::Unavailable;
        none.why = "resolv.conf allows no attempt to ask a name server (options attempts:0)";
        return none;
    }
    auto lookup = std::make_unique<DnsLookup>(config);
    Answer answer = lookup->Walk(name, port, deadline);
    // The family still due comes late, into the race of the addresses in hand.
    if (answer.outcome == Answer::Outcome::Found && lookup->Due()) answer.late = std::move(lookup);
    return answer;
}

}  // namespace net
