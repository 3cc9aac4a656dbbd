/*
 * Builds one listener of the chosen kind on the same port at an IPv4 address and at ::1. Address
 * makes a serving, refusing or unanswering listener and writes back the port it holds, so the IPv6
 * side is made on the port the IPv4 side got. The constructor retries with a fresh port when the
 * IPv6 side throws.
 */
#include "tests/support/dual_stack_camera.h"

#include <stdexcept>

struct DualStackCamera::Address {
    // `port` goes in as the port to take and comes back as the one the listener holds.
    Address(AtAddress what, const std::string& address, int& port, const ScriptServer::Responder& respond) {
        switch (what) {
        case AtAddress::Serves:
            server = std::make_unique<ScriptServer>(address, port, respond);
            port = server->Port();
            break;
        case AtAddress::Refuses:
            refusing = std::make_unique<RefusingPort>(address, port);
            port = refusing->Port();
            break;
        case AtAddress::Ignores:
            unanswered = std::make_unique<UnansweredPort>(address, port);
            port = unanswered->Port();
            break;
        }
    }
    std::unique_ptr<ScriptServer> server;
    std::unique_ptr<RefusingPort> refusing;
    std::unique_ptr<UnansweredPort> unanswered;
};

DualStackCamera::DualStackCamera(AtAddress ipv4, AtAddress ipv6, const ScriptServer::Responder& respond,
                                 const std::string& ipv4Address) {
    // The port is free on the IPv4 address; another program may hold it on ::1: try another.
    for (int attempt = 0; attempt < 20; ++attempt) {
        int port = 0;
        ipv4_ = std::make_unique<Address>(ipv4, ipv4Address, port, respond);
        try {
            ipv6_ = std::make_unique<Address>(ipv6, "::1", port, respond);
            port_ = port;
            return;
        } catch (const std::runtime_error&) {
            // Dropping the IPv4 listener releases its port; the next attempt starts again from
            // port 0.
            ipv4_.reset();
        }
    }
    throw std::runtime_error("no port free on both " + ipv4Address + " and ::1");
}

// Defined here, where Address is complete, as std::unique_ptr needs for its destructor.
DualStackCamera::~DualStackCamera() = default;

std::vector<ScriptedRequest> DualStackCamera::Requests(bool ipv6) const {
    const Address& address = ipv6 ? *ipv6_ : *ipv4_;
    // A refusing or ignoring address has no server, so its list is empty.
    return address.server ? address.server->Requests() : std::vector<ScriptedRequest>{};
}
