// The HTTP client's connection: what Connect makes, what a Get travels over, and how each
// failure to connect reads.
#include "platform/exception.h"
#include "platform/http/client.h"
#include "platform/net/resolver.h"
#include "tests/support/dual_stack_camera.h"
#include "tests/support/http_client_fixture.h"
#include "tests/support/name_server.h"
#include "tests/support/private_network.h"
#include "tests/support/script_server.h"

#include <gtest/gtest.h>

namespace {

using HttpConnectionTest = HttpClientFixture;

ScriptedReply Picture(const ScriptedRequest&) {
    return HttpReply("200 OK", "picture");
}

TEST_F(HttpConnectionTest, AGetAfterConnectTravelsOverThatOneConnection) {
    const struct {
        std::string host;  // as typed
        std::string url;   // as a Get is given it
        bool ipv6;
    } cases[] = {
        {"127.0.0.1", "http://127.0.0.1/cgi-bin/viewer/video.jpg", false},
        {"localhost", "http://localhost/cgi-bin/viewer/video.jpg", false},
        {"LocalHost", "http://localhost/cgi-bin/viewer/video.jpg", false},
        {"::1", "http://::1/cgi-bin/viewer/video.jpg", true},
        {"[::1]", "http://[::1]/cgi-bin/viewer/video.jpg", true},
        {"::1", "http://[::1]/cgi-bin/viewer/video.jpg", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host + " " + c.url);
        ScriptServer server({HttpReply("200 OK", "one")}, c.ipv6);
        Aim(server, c.host);
        client.Connect();
        EXPECT_TRUE(client.Connected());
        EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(Fetch(c.url), "one"); }), "");
        EXPECT_EQ(server.Connections(), 1);
        // The connection served its one request and is closed with it.
        EXPECT_FALSE(client.Connected());
        EXPECT_TRUE(server.WaitClosedByClient(0, 2000));
    }
}

TEST_F(HttpConnectionTest, ConnectingAgainReplacesTheOpenConnection) {
    ScriptServer server(std::vector<ScriptedReply>{});
    Aim(server);
    client.Connect();
    client.Connect();
    EXPECT_TRUE(client.Connected());
    EXPECT_TRUE(server.WaitClosedByClient(0, 2000));
    EXPECT_EQ(server.WaitForConnections(2, 2000), 2);
    EXPECT_FALSE(server.WaitClosedByClient(1, 50));
    client.Disconnect();
    EXPECT_FALSE(client.Connected());
    EXPECT_TRUE(server.WaitClosedByClient(1, 2000));
    client.Disconnect();  // nothing open: nothing happens
}

TEST_F(HttpConnectionTest, AConnectionTheCameraDroppedIsReplacedByAFreshOne) {
    ScriptServer server({HttpReply("200 OK", "fresh")});
    Aim(server);
    client.Connect();
    ASSERT_EQ(server.WaitForConnections(1, 2000), 1);
    server.HangUp(0);
    EXPECT_EQ(Fetch(), "fresh");
    EXPECT_EQ(server.Connections(), 2);
    EXPECT_EQ(server.Requests().at(0).connection, 1);
}

TEST_F(HttpConnectionTest, AGetMakesItsOwnConnectionWhenItMust) {
    ScriptServer camera({HttpReply("200 OK", "camera"), HttpReply("200 OK", "camera")});
    ScriptServer other({HttpReply("200 OK", "other")});
    Aim(camera);
    // Not connected: the Get connects by itself.
    EXPECT_EQ(Fetch(), "camera");
    // Another port in the URL: that server, not the connection to the client's port.
    client.Connect();
    EXPECT_EQ(Fetch("http://127.0.0.1:" + std::to_string(other.Port()) + "/x"), "other");
    EXPECT_EQ(camera.WaitForConnections(2, 2000), 2);
    // Another host in the URL: its own connection, on the client's port since the URL names none.
    client.Host = "localhost";
    client.Connect();
    EXPECT_EQ(Fetch("http://127.0.0.1/x"), "camera");
    EXPECT_EQ(camera.WaitForConnections(4, 2000), 4);
}

TEST_F(HttpConnectionTest, ConnectNamesTheHostAndPortOfEachFailure) {
    RefusingPort refusing;
    UnansweredPort unanswered;
    const std::string unknown = "no-camera-" + std::string(70, 'x') + ".invalid";  // too long a label for any lookup
    const struct {
        std::string host;
        int port;
        int timeout;
        std::string message;
    } cases[] = {
        {"127.0.0.1", refusing.Port(), -1,
         "Connection refused by 127.0.0.1 port " + std::to_string(refusing.Port()) + kRefusedHint},
        {"127.0.0.1", unanswered.Port(), 300,
         "Connection to 127.0.0.1 port " + std::to_string(unanswered.Port()) + " timed out after 300 ms"},
        {"127.0.0.1", unanswered.Port(), -1,
         "Connection to 127.0.0.1 port " + std::to_string(unanswered.Port()) + " timed out after 400 ms"},
        {unknown, 80, -1, "Host '" + unknown + "' not found"},
        {"", 80, -1, "No host is set to connect to"},
        {"127.0.0.1 ", 80, -1, "Host '127.0.0.1 ' is not a valid host name: it contains a blank or control character"},
        {"127.0.0.1", 0, -1, "Port 0 is out of range (1 to 65535)"},
        {"k\u00e4--x.example", 80, -1,
         "Host 'k\u00e4--x.example' is not a valid internationalised domain name: string contains forbidden two "
         "hyphens pattern"},
        {"fe80::1%no-such-if", 80, -1,
         "Host 'fe80::1%no-such-if' is not a valid IPv6 address: there is no network interface 'no-such-if'"},
        {"[fe80::1%25no-such-if]", 80, -1,
         "Host 'fe80::1%no-such-if' is not a valid IPv6 address: there is no network interface 'no-such-if'"},
        {"fe80::1", 80, -1,
         "Host 'fe80::1' is a link-local address: it needs its network interface, as in fe80::1%eth0"},
        {"fe80::1:zz", 80, -1, "Host 'fe80::1:zz' is not a valid IPv6 address"},
    };
    client.ConnectTimeout = 400;
    ScriptServer working({HttpReply("200 OK", "fine")});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        client.Host = c.host;
        client.Port = c.port;
        EXPECT_EQ(ErrorOf([&] { client.Connect(c.timeout); }), c.message);
        EXPECT_FALSE(client.Connected());
        Aim(working);
        client.Connect();
        EXPECT_TRUE(client.Connected());
    }
}

TEST_F(HttpConnectionTest, AGetsOwnConnectionFailsWithTheSameMessages) {
    RefusingPort refusing;
    client.Host = "127.0.0.1";
    client.Port = refusing.Port();
    EXPECT_EQ(ErrorOf([&] { Fetch(); }),
              "Connection refused by 127.0.0.1 port " + std::to_string(refusing.Port()) + kRefusedHint);
    UnansweredPort unanswered;
    client.Port = unanswered.Port();
    client.ConnectTimeout = 300;
    EXPECT_EQ(ErrorOf([&] { Fetch(); }),
              "Connection to 127.0.0.1 port " + std::to_string(unanswered.Port()) + " timed out after 300 ms");
}

// A name with an IPv4 and an IPv6 address, each serving, refusing or never answering: Connect
// and a Get that connects itself reach the one that serves, the silent one costing the attempt
// delay rather than the time-out; they fail naming the host, its port and the configured
// time-out when none serves.
TEST_F(HttpConnectionTest, EveryAddressOfANameIsTriedWithinTheConnectTimeOut) {
    NameServer names;
    names.Set("camera.example", {.ipv4 = {"127.0.0.1"}, .ipv6 = {"::1"}});
    net::SetNameServers(names.Address());
    client.ConnectTimeout = 1000;
    const struct {
        AtAddress ipv4, ipv6;
        std::string message;  // "" for the picture; "PORT" stands for the camera's port
    } cases[] = {
        {AtAddress::Serves, AtAddress::Ignores, ""},
        {AtAddress::Ignores, AtAddress::Serves, ""},
        {AtAddress::Serves, AtAddress::Refuses, ""},
        {AtAddress::Refuses, AtAddress::Serves, ""},
        {AtAddress::Serves, AtAddress::Serves, ""},
        {AtAddress::Ignores, AtAddress::Ignores, "Connection to camera.example port PORT timed out after 1000 ms"},
        {AtAddress::Refuses, AtAddress::Ignores, "Connection to camera.example port PORT timed out after 1000 ms"},
        {AtAddress::Refuses, AtAddress::Refuses,
         "Connection refused by camera.example port PORT" + std::string(kRefusedHint)},
    };
    for (const auto& c : cases) {
        for (const bool connectFirst : {true, false}) {
            SCOPED_TRACE(std::to_string(int(c.ipv4)) + " " + std::to_string(int(c.ipv6)) +
                         (connectFirst ? " Connect" : " Get alone"));
            DualStackCamera camera(c.ipv4, c.ipv6, &Picture);
            client.Host = "camera.example";
            client.Port = camera.Port();
            std::string message = c.message;
            if (message.find("PORT") != std::string::npos)
                message.replace(message.find("PORT"), 4, std::to_string(camera.Port()));
            EXPECT_EQ(ErrorOf([&] {
                          if (connectFirst) client.Connect();
                          EXPECT_EQ(Fetch(), "picture");
                      }),
                      message);
            // One request, at the address that serves; IPv6 is tried first when both do.
            const auto ipv6 = camera.Requests(true), ipv4 = camera.Requests(false);
            EXPECT_EQ(ipv6.size() + ipv4.size(), message.empty() ? 1u : 0u);
            if (c.ipv6 == AtAddress::Serves && message.empty()) {
                EXPECT_EQ(ipv6.size(), 1u);
            }
            for (const auto& request : ipv4.empty() ? ipv6 : ipv4)
                EXPECT_EQ(request.Header("Host"), "camera.example:" + std::to_string(camera.Port()));
            client.Disconnect();
        }
    }
    net::SetNameServers("");
}

// A link-local address needs the interface it is on, written bare ("fe80::1%lo", "fe80::1%1")
// or in brackets as URLs write it ("[fe80::1%25lo]"): Connect and the Get keep it, whether the
// Get travels over Connect's connection or makes its own.
TEST_F(HttpConnectionTest, ALinkLocalAddressIsReachedThroughItsZone) {
    const PrivateNetwork network;
    if (!network.Reason().empty()) GTEST_SKIP() << network.Reason();
    ScriptServer camera("fe80::1%lo", 0, &Picture);
    int requests = 0;
    for (const std::string host : {"fe80::1%lo", "fe80::1%1", "[fe80::1%25lo]", "[fe80::1%251]", "[fe80::1%lo]"}) {
        for (const bool connectFirst : {true, false}) {
            SCOPED_TRACE(host + (connectFirst ? " Connect" : " Get alone"));
            client.Host = host;
            client.Port = camera.Port();
            EXPECT_EQ(ErrorOf([&] {
                          if (connectFirst) client.Connect();
                          EXPECT_EQ(Fetch(), "picture");
                      }),
                      "");
            const auto seen = camera.Requests();
            ASSERT_EQ(seen.size(), std::size_t(++requests));
            // The zone means something only on this machine: the camera is not told it.
            EXPECT_EQ(seen.back().Header("Host"), "[fe80::1]:" + std::to_string(camera.Port()));
        }
    }
}

}  // namespace
