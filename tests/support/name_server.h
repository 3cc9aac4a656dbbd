// A DNS server on loopback for tests of name lookup. Each name may have records of its own: IPv4
// and IPv6 addresses, answered at once or after a delay, questions of one kind or both dropped
// (read and never answered, as some home routers do with AAAA), "no such name", or another
// answer code (SERVFAIL, REFUSED). Every other name is answered with 127.0.0.1 for
// an IPv4 address and no records otherwise, or, when the server is silent, never, as a dead name
// server does.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct NameRecords {
    std::vector<std::string> ipv4 = {};  // the answers to A questions
    std::vector<std::string> ipv6 = {};  // the answers to AAAA questions
    bool dropIpv4 = false;               // A questions are never answered
    bool dropIpv6 = false;               // AAAA questions are never answered
    bool missing = false;                // every question is answered "no such name"
    int rcode = 0;                       // the answer code of every answer (2: SERVFAIL, 5: REFUSED)
    int delayIpv4Ms = 0;                 // A questions are answered this late
    int delayIpv6Ms = 0;                 // AAAA questions are answered this late
};

class NameServer {
public:
    /// On a free UDP port of 127.0.0.1, or of `address` ("fe80::1%lo") at `port` (0: any free one).
    explicit NameServer(bool silent = false, const std::string& address = "127.0.0.1", int port = 0);
    ~NameServer();
    NameServer(const NameServer&) = delete;
    NameServer& operator=(const NameServer&) = delete;

    /// Gives `name` (in any case) records of its own.
    void Set(const std::string& name, NameRecords records);
    /// "127.0.0.1:<port>" or "[fe80::1%lo]:<port>", as the client's name server setting takes it.
    std::string Address() const;
    /// How many questions have come.
    int Questions() const { return questions_; }
    /// The questions asked so far, in order: "A camera.example", "AAAA camera.example".
    std::vector<std::string> Asked() const;

private:
    void Serve();
    std::vector<unsigned char> Reply(const unsigned char* query, std::size_t size, int& delayMs);

    const bool silent_;
    int fd_ = -1;
    int port_ = 0;
    std::string address_;
    std::atomic<bool> stop_{false};
    std::atomic<int> questions_{0};
    mutable std::mutex mutex_;
    std::map<std::string, NameRecords> records_;
    std::vector<std::string> asked_;
    std::thread thread_;
};
