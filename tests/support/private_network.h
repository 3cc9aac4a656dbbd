// A network namespace of a test's own, for what the machine's own network must not see or does
// not have: loopback up with multicast on and the link-local address fe80::1 on it. Only the
// calling thread enters it, with the threads and processes it starts meanwhile; it needs the
// right to make namespaces (root, as CI runs).
#pragma once

#include <string>
#include <vector>

class PrivateNetwork {
public:
    /// Enters the namespace; when the machine does not allow it, Reason() says why.
    PrivateNetwork();
    /// Goes back to the namespace it left.
    ~PrivateNetwork();
    PrivateNetwork(const PrivateNetwork&) = delete;
    PrivateNetwork& operator=(const PrivateNetwork&) = delete;

    /// Empty once entered; else why the test cannot run here.
    const std::string& Reason() const { return reason_; }

    /// Runs ip(8) with `arguments` ("route add 198.51.100.0/24 dev lo") inside the namespace;
    /// "" when it succeeded, else what failed.
    std::string Ip(const std::vector<std::string>& arguments) const;

private:
    int original_ = -1;
    bool entered_ = false;
    std::string reason_;
};
