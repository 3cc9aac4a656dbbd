/*
 * Gives a test a network namespace of its own. The constructor keeps a handle to the calling
 * thread's namespace, unshares into a new one, brings loopback up, adds fe80::1/64 to it and waits
 * until that address can be bound. Any failure is left in reason_ and stops the later steps. The
 * destructor moves back through the saved handle. Ip runs the ip tool in a forked child, which
 * starts inside the new namespace.
 */
#include "tests/support/private_network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The kernel's request to add an IPv6 address (linux/ipv6.h), which glibc's headers lack.
struct In6Ifreq {
    in6_addr address;
    std::uint32_t prefixLength;
    // The ioctl reads this struct as raw memory, so its field order and types must stay as they
    // are.
    int interface;
};

/// "" when loopback is up with multicast on and fe80::1/64 on it; else what failed.
std::string SetUpLoopback() {
    const int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::string("no IPv6 socket: ") + std::strerror(errno);
    std::string failed;
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    if (ioctl(fd, SIOCGIFFLAGS, &request) != 0) failed = "reading loopback's flags";
    request.ifr_flags = short(request.ifr_flags | IFF_UP | IFF_MULTICAST);
    // Each later ioctl runs only while nothing has failed, so `failed` names the first step that
    // failed.
    if (failed.empty() && ioctl(fd, SIOCSIFFLAGS, &request) != 0) failed = "bringing loopback up";
    In6Ifreq address{};
    inet_pton(AF_INET6, "fe80::1", &address.address);
    address.prefixLength = 64;
    address.interface = int(if_nametoindex("lo"));
    // On an AF_INET6 socket, SIOCSIFADDR takes this struct: the address, its prefix length and
    // loopback's interface index.
    if (failed.empty() && ioctl(fd, SIOCSIFADDR, &address) != 0) failed = "adding fe80::1 to loopback";
    if (!failed.empty()) failed += std::string(": ") + std::strerror(errno);
    close(fd);
    return failed;
}

/// Waits up to 2 s until fe80::1 can be bound to: the kernel takes a moment to finish adding it.
bool LinkLocalUsable() {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "fe80::1", &address.sin6_addr);
    address.sin6_scope_id = if_nametoindex("lo");
    // 200 tries 10 ms apart give the 2 s limit; each try opens a fresh socket and closes it again,
    // whether or not the bind worked.
    for (int i = 0; i < 200; ++i) {
        const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (bound) return true;
        usleep(10000);
    }
    return false;
}

}  // namespace

PrivateNetwork::PrivateNetwork() {
    // The handle stays open so that the destructor can setns back to this namespace.
    original_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original_ < 0) {
        reason_ = std::string("cannot open this thread's network namespace: ") + std::strerror(errno);
        return;
    }
    if (unshare(CLONE_NEWNET) != 0) {
        reason_ = std::string("the machine allows no network namespace of the test's own (") + std::strerror(errno) +
                  "; it needs root)";
        return;
    }
    // Set before loopback is set up, so the destructor goes back even when a later step fails.
    entered_ = true;
    const std::string failed = SetUpLoopback();
    if (!failed.empty()) reason_ = "in a network namespace of the test's own, " + failed;
    else if (!LinkLocalUsable())
        reason_ = "in a network namespace of the test's own, fe80::1 did not become usable within 2 s";
}

PrivateNetwork::~PrivateNetwork() {
    // setns runs only after a successful unshare; the handle is closed whenever it was opened.
    if (entered_) setns(original_, CLONE_NEWNET);
    if (original_ >= 0) close(original_);
}

std::string PrivateNetwork::Ip(const std::vector<std::string>& arguments) const {
    // execv takes non-const pointers; the strings live in `arguments`, which the forked child
    // keeps until it execs.
    std::vector<char*> argv{const_cast<char*>("ip")};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The child is forked from this thread, so it is in the namespace too.
    const pid_t child = fork();
    if (child < 0) return std::string("fork: ") + std::strerror(errno);
    if (child == 0) {
        // Both usual places of ip are tried; if neither execs, _exit ends the child with 127
        // without running the parent's exit handlers.
        execv("/usr/sbin/ip", argv.data());
        execv("/sbin/ip", argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Only a normal exit with status 0 counts as success; a signal, a nonzero status or 127 (no ip
    // found) all give "ip … failed".
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    std::string command = "ip";
    for (const std::string& a : arguments) command += " " + a;
    return command + " failed";
}
