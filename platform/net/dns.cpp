// The hosts file and DNS through c-ares, which reads the same hosts file and resolv.conf as the
// system's own lookup and lets the caller wait for its answers: the system's getaddrinfo waits
// as long as resolv.conf says (three tries of 30 s each are allowed there), and only a thread
// could cut it short.
#include "platform/exception.h"
#include "platform/net/lookup.h"
#include "platform/net/resolver.h"
#include "platform/wait.h"

#include <ares.h>
#include <netdb.h>
#include <poll.h>

#include <cerrno>
#include <functional>
#include <new>

namespace net {
namespace {

std::string nameServers;  // set by tests only

/// One question to c-ares and its answer.
struct Question {
    bool done = false;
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

class Channel {
public:
    /// A channel that asks the hosts file ("f") or the name servers ("b").
    explicit Channel(const char* lookups) {
        static const int initialised = ares_library_init(ARES_LIB_INIT_ALL);
        if (initialised != ARES_SUCCESS) throw Exception("Name lookup is not available");
        ares_options options{};
        options.lookups = const_cast<char*>(lookups);
        int status = ares_init_options(&channel_, &options, ARES_OPT_LOOKUPS);
        if (status == ARES_SUCCESS && !nameServers.empty()) {
            status = ares_set_servers_ports_csv(channel_, nameServers.c_str());
            if (status != ARES_SUCCESS) ares_destroy(channel_);
        }
        if (status == ARES_ENOMEM) throw std::bad_alloc();
        if (status != ARES_SUCCESS)
            throw Exception(std::string("Name lookup is not available: ") + ares_strerror(status));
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
        hints.ai_flags = ARES_AI_NUMERICSERV;
        ares_getaddrinfo(channel_, name.c_str(), std::to_string(port).c_str(), &hints, OnAnswer, &question);
    }

    /// Runs the channel's questions until `finished()` says so or `deadline()` passes; returns
    /// whether it finished.
    bool Run(const std::function<bool()>& finished, const std::function<Deadline()>& deadline) const {
        while (!finished()) {
            ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
            const int mask = ares_getsock(channel_, sockets, ARES_GETSOCK_MAXNUM);
            pollfd fds[ARES_GETSOCK_MAXNUM];
            nfds_t count = 0;
            for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
                const short events = short((ARES_GETSOCK_READABLE(mask, i) ? POLLIN : 0) |
                                           (ARES_GETSOCK_WRITABLE(mask, i) ? POLLOUT : 0));
                if (events) fds[count++] = {sockets[i], events, 0};
            }
            timeval limit{};
            const timeval* next = ares_timeout(channel_, nullptr, &limit);
            Deadline until = deadline();
            if (until.Passed()) return false;
            if (next) until = until.Before(Clock::now() + std::chrono::seconds(next->tv_sec) + std::chrono::microseconds(next->tv_usec));
            if (count == 0 && !until.Set()) return false;  // nothing to wait for: no answer will come
            const int ready = platform::ServedPoll(fds, count, until);
            if (ready < 0 && errno != EINTR) return false;
            bool any = false;
            for (nfds_t i = 0; ready > 0 && i < count; ++i) {
                if (!fds[i].revents) continue;
                any = true;
                const bool in = fds[i].revents & (POLLIN | POLLERR | POLLHUP), out = fds[i].revents & POLLOUT;
                ares_process_fd(channel_, in ? fds[i].fd : ARES_SOCKET_BAD, out ? fds[i].fd : ARES_SOCKET_BAD);
            }
            // Time for a retry or a time-out of the resolver's own.
            if (!any) ares_process_fd(channel_, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
        }
        return true;
    }

private:
    ares_channel channel_ = nullptr;
};

bool Found(const Question& q) { return q.done && q.status == ARES_SUCCESS && !q.found.empty(); }

bool NoSuchName(int status) {
    return status == ARES_SUCCESS || status == ARES_ENOTFOUND || status == ARES_ENODATA || status == ARES_ENONAME ||
           status == ARES_EBADNAME;
}

/// What the questions of one lookup, all finished or cut short, say together.
Answer Combine(std::initializer_list<const Question*> questions) {
    Answer answer;
    for (const Question* q : questions)
        if (Found(*q)) answer.addresses.insert(answer.addresses.end(), q->found.begin(), q->found.end());
    if (!answer.addresses.empty()) {
        answer.outcome = Answer::Outcome::Found;
        return answer;
    }
    for (const Question* q : questions) {
        // Cut short by the deadline or the resolution delay: the channel ended it unanswered.
        if (!q->done || q->status == ARES_EDESTRUCTION) {
            answer.outcome = Answer::Outcome::TimedOut;
            answer.why = "the name server did not answer";
            return answer;
        }
    }
    for (const Question* q : questions) {
        if (q->status == ARES_ENOMEM) throw std::bad_alloc();
        if (NoSuchName(q->status)) continue;
        if (q->status == ARES_ETIMEOUT || q->status == ARES_ECONNREFUSED) {
            answer.outcome = Answer::Outcome::Unavailable;
            answer.why = "the name server did not answer";
        } else {
            answer.outcome = Answer::Outcome::Failed;
            answer.why = ares_strerror(q->status);
        }
        return answer;
    }
    answer.outcome = Answer::Outcome::NotFound;
    return answer;
}

}  // namespace

Answer LookUpHostsFile(const std::string& name, int port, const Deadline& deadline) {
    Question question;  // outlives the channel, which answers it when destroyed at the latest
    {
        const Channel channel("f");
        channel.Ask(name, port, AF_UNSPEC, question);
        channel.Run([&] { return question.done; }, [&] { return deadline; });
    }
    if (question.status == ARES_ENOMEM) throw std::bad_alloc();
    // A name the file does not hold ends the channel's lookups, which c-ares reports as
    // ARES_ECONNREFUSED, and a name it cannot take as ARES_EBADNAME: either way, not there.
    Answer answer;
    answer.outcome = Found(question) ? Answer::Outcome::Found : Answer::Outcome::NotFound;
    if (Found(question)) answer.addresses = std::move(question.found);
    return answer;
}

Answer LookUpDns(const std::string& name, int port, const Deadline& deadline) {
    // A and AAAA asked apart: a name server that drops one kind of question (some home routers
    // drop AAAA) costs the resolution delay, not the whole time-out.
    Question ipv6, ipv4;
    {
        const Channel channel("b");
        channel.Ask(name, port, AF_INET6, ipv6);
        channel.Ask(name, port, AF_INET, ipv4);
        std::optional<Clock::time_point> firstFound;
        channel.Run(
            [&] {
                if (!firstFound && (Found(ipv6) || Found(ipv4))) firstFound = Clock::now();
                return ipv6.done && ipv4.done;
            },
            [&] { return firstFound ? deadline.Before(*firstFound + kResolutionDelay) : deadline; });
    }
    return Combine({&ipv6, &ipv4});
}

void SetNameServers(std::string servers) { nameServers = std::move(servers); }

}  // namespace net
