// A DNS server on loopback for tests of name lookup: it answers every question for an IPv4
// address with 127.0.0.1 and every other question with no records, or, when silent, reads the
// questions and never answers, as a dead name server does.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class NameServer {
public:
    explicit NameServer(bool silent);
    ~NameServer();
    NameServer(const NameServer&) = delete;
    NameServer& operator=(const NameServer&) = delete;

    /// "127.0.0.1:<port>", as the client's name server setting takes it.
    std::string Address() const;
    /// How many questions have come.
    int Questions() const { return questions_; }

private:
    void Serve();

    const bool silent_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> questions_{0};
    std::thread thread_;
};
