/*
 * Starts avahi-daemon under unshare in new mount and network namespaces. A temporary folder is
 * bound over /run and a hosts file over /etc/avahi/hosts. The constructor then polls until the
 * daemon's socket accepts and its log reports every static host established. When the daemon
 * cannot run, reason_ says why instead of an exception; only a failed mkdtemp or fork throws. Stop
 * and the destructor share pid_, which StopChild sets to -1 after reaping, so a second stop does
 * nothing. The destructor also removes the folder.
 */
#include "tests/support/avahi_daemon.h"

#include "tests/support/child_process.h"

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr const char* kDaemon = "/usr/sbin/avahi-daemon";
constexpr const char* kUnshare = "/usr/bin/unshare";

/// Whether something accepts connections on the unix socket at `path`.
bool Accepts(const std::string& path) {
    // Each call opens a fresh socket and closes it, so polling every 20 ms keeps no descriptors
    // open. The zeroed address and the copy of at most size-1 bytes keep sun_path terminated.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Only the last 400 bytes of the log go into a reason, enough to show the failure.
std::string Tail(const fs::path& path) {
    const std::string all = Read(path);
    return all.size() > 400 ? all.substr(all.size() - 400) : all;
}

// Overlapping matches count too, since each search starts one byte past the last match.
std::size_t Count(const fs::path& path, const std::string& text) {
    const std::string all = Read(path);
    std::size_t count = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
    return count;
}

}  // namespace

AvahiDaemon::AvahiDaemon(const std::string& hosts) {
    // Without the binary the caller gets a reason to skip, not an exception.
    if (access(kDaemon, X_OK) != 0) {
        reason_ = "avahi-daemon is not installed (scripts/setup installs it)";
        return;
    }
    // mkdtemp replaces the Xs in place, so `pattern` then holds the folder's name.
    char pattern[] = "/tmp/camview-avahi-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    std::ofstream(dir_ + "/hosts") << hosts;
    // Only loopback, no D-Bus, nothing published but the static hosts.
    std::ofstream(dir_ + "/avahi-daemon.conf") << "[server]\nhost-name=camview-test\nuse-ipv4=yes\nuse-ipv6=yes\n"
                                                  "allow-interfaces=lo\nenable-dbus=no\n"
                                                  "[wide-area]\nenable-wide-area=no\n"
                                                  "[publish]\npublish-addresses=no\npublish-hinfo=no\n"
                                                  "publish-workstation=no\n";
    // In its own mount namespace the daemon finds our folder as /run (where it puts its socket)
    // and our hosts file as /etc/avahi/hosts.
    const std::string script = "set -e; ip link set lo up; ip link set lo multicast on; mount --bind " + dir_ +
                               " /run; mkdir -p /run/avahi-daemon; mount --bind " + dir_ +
                               "/hosts /etc/avahi/hosts; exec " + kDaemon + " -f " + dir_ +
                               "/avahi-daemon.conf --no-drop-root --no-chroot --no-rlimits";
    const std::string log = dir_ + "/log";
    // The log is opened before the fork so the child can point stdout and stderr at it. O_CLOEXEC
    // closes this descriptor at exec, while the dup2 copies stay open.
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = ForkTiedToParent();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(logFd, STDOUT_FILENO);
        dup2(logFd, STDERR_FILENO);
        execl(kUnshare, kUnshare, "--mount", "--net", "/bin/sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit ends the child without running the parent's exit
        // handlers.
        _exit(127);
    }
    close(logFd);
    std::size_t names = 0;
    std::istringstream lines(hosts);
    for (std::string line; std::getline(lines, line);) names += line.find_first_not_of(" \t") != std::string::npos;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        // The child has already ended, so unshare or the daemon failed. pid_ is cleared so that
        // Stop does not signal a reaped process.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            reason_ = "avahi-daemon could not start in a namespace of its own (it needs root): " + Tail(log);
            return;
        }
        // The static hosts are published once the daemon has made sure no one else has
        // their names, which takes it under a second; its questions wait for that.
        if (Accepts(Socket()) && Count(log, "successfully established") >= names) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Stops a daemon that runs but never became ready, so it does not outlive the object.
    Stop();
    reason_ = "avahi-daemon did not come up within 5 s: " + Tail(log);
}

AvahiDaemon::~AvahiDaemon() {
    Stop();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

void AvahiDaemon::Stop() {
    StopChild(pid_);
}
