// The order a host's addresses are tried in: the families take turns, each family keeping the
// order the lookup gave.
#include "platform/net/race.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

namespace {

// Builds an address from its numeric text: text with a colon is read as IPv6, any other as IPv4.
// The storage is zero-filled, so the port is 0. inet_pton's result is not checked, so the cases
// give only well-formed addresses.
net::SocketAddress Address(const std::string& text) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (text.find(':') != std::string::npos) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr);
        length = sizeof *v6;
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        inet_pton(AF_INET, text.c_str(), &v4->sin_addr);
        length = sizeof *v4;
    }
    // The length passed is the size of the structure that was filled, not of the whole
    // sockaddr_storage.
    return net::SocketAddress::From(reinterpret_cast<const sockaddr*>(&storage), length);
}

// Returns the order AlternateFamilies gives for `given` and `first`, as the numeric texts joined
// by single spaces. An empty list gives "", so each case's expected order is one string.
std::string Order(const std::vector<std::string>& given, int first) {
    std::vector<net::SocketAddress> addresses;
    for (const std::string& a : given) addresses.push_back(Address(a));
    std::string text;
    for (const net::SocketAddress& a : net::AlternateFamilies(addresses, first))
        text += (text.empty() ? "" : " ") + a.Numeric();
    return text;
}

TEST(RaceOrder, FamiliesTakeTurnsEachInItsOwnOrder) {
    const struct {
        std::vector<std::string> given;
        int first;
        const char* expected;
    } cases[] = {
        {{}, AF_UNSPEC, ""},
        {{"10.0.0.1"}, AF_UNSPEC, "10.0.0.1"},
        {{"::1", "::2", "10.0.0.1", "10.0.0.2"}, AF_UNSPEC, "::1 10.0.0.1 ::2 10.0.0.2"},
        {{"10.0.0.1", "10.0.0.2", "10.0.0.3", "::1"}, AF_UNSPEC, "10.0.0.1 ::1 10.0.0.2 10.0.0.3"},
        {{"10.0.0.2", "10.0.0.1"}, AF_UNSPEC, "10.0.0.2 10.0.0.1"},
        // Late answers join a race whose next turn is the other family's.
        {{"::1", "10.0.0.1", "::2"}, AF_INET, "10.0.0.1 ::1 ::2"},
        {{"::1", "::2"}, AF_INET, "::1 ::2"},
    };
    for (const auto& c : cases) {
        // The expected order names the failing case in gtest's output.
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(Order(c.given, c.first), c.expected);
    }
}

}  // namespace
