// A camera on one port of both loopback addresses, 127.0.0.1 and ::1, where each address serves,
// refuses or never answers (as an address a firewall drops): a host with an IPv4 and an IPv6
// address, for tests of how a client tries them.
#pragma once

#include "tests/support/script_server.h"

#include <memory>
#include <string>
#include <vector>

enum class AtAddress { Serves, Refuses, Ignores };

class DualStackCamera {
public:
    /// `respond` answers every request where an address serves; the IPv4 one is `ipv4Address`.
    DualStackCamera(AtAddress ipv4, AtAddress ipv6, const ScriptServer::Responder& respond,
                    const std::string& ipv4Address = "127.0.0.1");
    ~DualStackCamera();

    int Port() const { return port_; }
    /// The requests the address of `ipv6` or not has served, in order.
    std::vector<ScriptedRequest> Requests(bool ipv6) const;

private:
    struct Address;
    std::unique_ptr<Address> ipv4_, ipv6_;
    int port_ = 0;
};
