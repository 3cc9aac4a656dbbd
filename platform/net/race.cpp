#include "platform/net/race.h"

#include "platform/net/order.h"
#include "platform/wait.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace net {
namespace {

using platform::Clock;

struct Attempt {
    int fd;
    SocketAddress address;
};

/// Starts connecting a new non-blocking socket to `address`: 0 when it connected at once,
/// EINPROGRESS while it goes on, or the errno it failed with (the socket then closed).
int Start(const SocketAddress& address, int& fd) {
    fd = socket(address.Family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    if (connect(fd, address.Get(), address.length) == 0) return 0;
    const int result = errno;
    if (result != EINPROGRESS) {
        close(fd);
        fd = -1;
    }
    return result;
}

/// The outcome of a connect that has gone on so far: 0 when it stands, EINPROGRESS while it
/// goes on, or the errno it failed with.
int Outcome(int fd, short revents) {
    if (!(revents & (POLLOUT | POLLERR | POLLHUP))) return EINPROGRESS;
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
}

}  // namespace

std::vector<SocketAddress> AlternateFamilies(const std::vector<SocketAddress>& addresses, int first) {
    if (addresses.empty()) return {};
    if (first == AF_UNSPEC) first = addresses.front().Family();
    std::vector<SocketAddress> same, other, order;
    for (const SocketAddress& a : addresses) (a.Family() == first ? same : other).push_back(a);
    for (std::size_t i = 0; i < std::max(same.size(), other.size()); ++i) {
        if (i < same.size()) order.push_back(same[i]);
        if (i < other.size()) order.push_back(other[i]);
    }
    return order;
}

int ConnectFirst(std::vector<SocketAddress>& addresses, LateAnswers* late, const platform::Deadline& deadline,
                 SocketAddress& peer, int& error) {
    std::vector<SocketAddress> order = AlternateFamilies(addresses);
    std::vector<Attempt> attempts;
    std::size_t next = 0;
    Clock::time_point nextStart = Clock::now();
    int firstError = 0;
    bool refused = false;
    const auto failed = [&](int result) {
        if (!firstError) firstError = result;
        refused = refused || result == ECONNREFUSED;
    };
    const auto closeAll = [&] {
        for (const Attempt& a : attempts)
            if (a.fd >= 0) close(a.fd);
        attempts.clear();
    };
    const auto won = [&](int fd, const SocketAddress& address) {
        for (const Attempt& a : attempts)
            if (a.fd >= 0 && a.fd != fd) close(a.fd);
        peer = address;
        return fd;
    };

    std::vector<pollfd> fds;
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (deadline.Passed(now)) break;
        // The next address's turn comes after the delay, or at once when nothing is under way.
        while (next < order.size() && (attempts.empty() || now >= nextStart)) {
            int fd = -1;
            const int result = Start(order[next], fd);
            if (result == 0) return won(fd, order[next]);
            if (result == EINPROGRESS) {
                attempts.push_back({fd, order[next]});
                nextStart = now + kAttemptDelay;
                ++next;
                break;
            }
            failed(result);
            ++next;
        }
        const bool due = late && late->Due();
        if (attempts.empty() && !due) {
            error = refused ? ECONNREFUSED : firstError ? firstError : EHOSTUNREACH;
            return -1;
        }

        platform::Deadline until = next < order.size() ? deadline.Before(nextStart) : deadline;
        fds.clear();
        for (const Attempt& a : attempts) fds.push_back({a.fd, POLLOUT, 0});
        if (due) late->Watch(fds, until);
        if (fds.empty() && !until.Set()) break;  // nothing more can come
        int ready = 0;
        try {
            ready = platform::ServedPoll(fds.data(), fds.size(), until);
        } catch (...) {
            closeAll();
            throw;
        }
        if (ready < 0 && errno != EINTR) {
            error = errno;
            closeAll();
            return -1;
        }
        if (ready <= 0)
            for (pollfd& p : fds) p.revents = 0;
        const std::size_t tried = attempts.size();  // the first fds are the attempts'
        std::vector<Attempt> going;
        for (std::size_t i = 0; i < tried; ++i) {
            const int result = Outcome(fds[i].fd, fds[i].revents);
            if (result == 0) return won(fds[i].fd, attempts[i].address);
            if (result == EINPROGRESS) {
                going.push_back(attempts[i]);
                continue;
            }
            // A failed attempt gives its turn to the next address at once.
            failed(result);
            close(fds[i].fd);
            attempts[i].fd = -1;
            nextStart = Clock::now();
        }
        attempts = std::move(going);
        if (!due) continue;

        // The family that answered late joins the addresses not yet tried, the families
        // taking turns from where the race stands.
        std::vector<SocketAddress> came;
        try {
            came = late->Take(fds.data() + tried, fds.size() - tried);
        } catch (...) {
            closeAll();
            throw;
        }
        if (came.empty()) continue;
        SortByDestination(came);
        addresses.insert(addresses.end(), came.begin(), came.end());
        std::vector<SocketAddress> rest(order.begin() + std::ptrdiff_t(next), order.end());
        rest.insert(rest.end(), came.begin(), came.end());
        const int lastFamily = next > 0 ? order[next - 1].Family() : AF_UNSPEC;
        const bool otherFamily =
            std::any_of(rest.begin(), rest.end(), [&](const SocketAddress& a) { return a.Family() != lastFamily; });
        const int first = lastFamily == AF_UNSPEC || !otherFamily ? AF_UNSPEC
                          : lastFamily == AF_INET                 ? AF_INET6
                                                                  : AF_INET;
        rest = AlternateFamilies(rest, first);
        order.resize(next);
        order.insert(order.end(), rest.begin(), rest.end());
        if (attempts.empty()) nextStart = Clock::now();
    }
    closeAll();
    error = ETIMEDOUT;
    return -1;
}

}  // namespace net
