// The HTTP client's requests against scripted servers on loopback: what it sends, the bodies it
// accepts, and the failures it reports.
#include "platform/exception.h"
#include "platform/http/client.h"
#include "platform/net/resolver.h"
#include "tests/support/dual_stack_camera.h"
#include "tests/support/http_client_fixture.h"
#include "tests/support/name_server.h"
#include "tests/support/script_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fnmatch.h>

namespace {

using HttpClientTest = HttpClientFixture;

TEST_F(HttpClientTest, SendsOneBodilessGetWithTheProfileHeaders) {
    ScriptServer server({HttpReply("200 OK", "jpeg")});
    Aim(server);
    EXPECT_EQ(Fetch(), "jpeg");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const ScriptedRequest& r = requests[0];
    EXPECT_EQ(r.RequestLine(), std::string("GET ") + kSnapshotPath + " HTTP/1.1");
    EXPECT_EQ(r.Headers("Accept"), std::vector<std::string>{"text/html, */*"});
    EXPECT_EQ(r.Headers("User-Agent"), std::vector<std::string>{"Mozilla/3.0 (compatible; Indy Library)"});
    EXPECT_EQ(r.Header("Host"), "127.0.0.1:" + std::to_string(server.Port()));
    for (const char* absent : {"Authorization", "Cookie", "Content-Length", "Content-Type", "Range",
                               "Transfer-Encoding", "Proxy-Authorization"})
        EXPECT_TRUE(r.Headers(absent).empty()) << absent;
}

TEST_F(HttpClientTest, IgnoresProxySettingsOfTheEnvironment) {
    ScriptServer server({HttpReply("200 OK", "direct")});
    RefusingPort proxy;
    const std::string address = "http://127.0.0.1:" + std::to_string(proxy.Port());
    setenv("http_proxy", address.c_str(), 1);
    setenv("HTTP_PROXY", address.c_str(), 1);
    setenv("ALL_PROXY", address.c_str(), 1);
    Aim(server);
    const std::string error = ErrorOf([&] { EXPECT_EQ(Fetch(), "direct"); });
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    unsetenv("ALL_PROXY");
    EXPECT_EQ(error, "");
}

TEST_F(HttpClientTest, TakesEveryWayABodyCanBeFramed) {
    const std::string body(100000, 'j');
    std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (std::size_t at = 0; at < body.size(); at += 30000) {
        const std::string piece = body.substr(at, 30000);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        chunked += size + piece + "\r\n";
    }
    chunked += "0\r\n\r\n";
    const std::string length = std::to_string(body.size());
    // Transfer-Encoding frames the body whatever Content-Length says (RFC 9112 §6.3), even
    // a length past the body limit.
    std::string chunkedWithLength = chunked;
    chunkedWithLength.insert(chunkedWithLength.find("\r\n") + 2, "Content-Length: 99999999999\r\n");
    struct Case {
        const char* name;
        ScriptedReply reply;
    } cases[] = {
        {"content-length", HttpReply("200 OK", body)},
        {"the same content-length twice",
         {"HTTP/1.1 200 OK\r\nContent-Length: " + length + "\r\nContent-Length: " + length + "\r\n\r\n" + body}},
        {"a list of the same content-length",
         {"HTTP/1.1 200 OK\r\nContent-Length: " + length + ", " + length + "\r\n\r\n" + body}},
        {"chunked", {chunked}},
        {"chunked, with a content-length it overrides", {chunkedWithLength}},
        {"close-delimited HTTP/1.0", {"HTTP/1.0 200 OK\r\n\r\n" + body, 0, 0, false, true}},
        {"empty", HttpReply("200 OK", "")},
        {"204", {"HTTP/1.1 204 No Content\r\n\r\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptServer server({c.reply});
        Aim(server);
        const std::string expected = std::string(c.name) == "empty" || std::string(c.name) == "204" ? "" : body;
        EXPECT_EQ(Fetch(), expected);
    }
}

TEST_F(HttpClientTest, WritesTheBodyFromTheStreamsPosition) {
    ScriptServer server({HttpReply("200 OK", "XYZ")});
    Aim(server);
    TMemoryStream stream;
    stream.Write("abcdef", 6);
    stream.SetPosition(2);
    client.Get("http://127.0.0.1/x", stream);
    EXPECT_EQ(Text(stream), "abXYZf");
    EXPECT_EQ(stream.Position(), 5u);
}

// A redirect's body is never read: the next request goes out once its headers are in, however
// long its body would be.
TEST_F(HttpClientTest, FollowsRedirectsOnTheSameServer) {
    const std::string moved = "Location: /moved.jpg\r\n";
    const struct {
        const char* name;
        ScriptedReply redirect;
    } cases[] = {
        {"302", HttpReply("302 Found", "", moved)},
        {"301 with a short page", HttpReply("301 Moved Permanently", "<a href=/moved.jpg>moved</a>", moved)},
        {"307", HttpReply("307 Temporary Redirect", "", moved)},
        {"a body that never ends",
         {.bytes = "HTTP/1.1 302 Found\r\n" + moved + "\r\n", .fill = std::size_t(1) << 40, .close = true}},
        {"a declared body of 2 GiB",
         {.bytes = "HTTP/1.1 303 See Other\r\n" + moved + "Content-Length: 2147483648\r\n\r\n",
          .fill = std::size_t(2) << 30}},
    };
    client.TransferTimeout = 3000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptServer server({c.redirect, HttpReply("200 OK", "there")});
        Aim(server);
        EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(Fetch(), "there"); }), "");
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].RequestLine(), "GET /moved.jpg HTTP/1.1");
    }
}

// A camera's cookie goes back to it alone: not to another device behind the same address on
// another port, not even when the camera redirects there.
TEST_F(HttpClientTest, KeepsCookiesApartForEachHostAndPort) {
    ScriptServer other(ScriptServer::Responder(
        [](const ScriptedRequest&) { return HttpReply("200 OK", "b", "Set-Cookie: other=2; Path=/\r\n"); }));
    ScriptServer camera(ScriptServer::Responder([&](const ScriptedRequest& request) {
        if (request.RequestLine().find("/away") != std::string::npos)
            return HttpReply("302 Found", "", "Location: http://127.0.0.1:" + std::to_string(other.Port()) + "/x\r\n");
        return HttpReply("200 OK", "a", "Set-Cookie: session=1; Path=/\r\n");
    }));
    Aim(camera);
    Fetch();
    Aim(other);
    Fetch();
    Aim(camera);
    Fetch("http://127.0.0.1/away");
    Fetch();
    // The same camera typed another way is the same host: its cookies go with it.
    Aim(camera, "127.1");
    Fetch();
    const auto there = other.Requests();
    ASSERT_EQ(there.size(), 2u);
    EXPECT_EQ(there[0].Header("Cookie"), "");
    EXPECT_EQ(there[1].Header("Cookie"), "other=2");  // the redirected request
    const auto here = camera.Requests();
    ASSERT_EQ(here.size(), 4u);
    EXPECT_EQ(here[1].Header("Cookie"), "session=1");
    EXPECT_EQ(here[2].Header("Cookie"), "session=1");
    EXPECT_EQ(here[3].Header("Cookie"), "session=1");
}

TEST_F(HttpClientTest, KeepsCookiesForItsLifeAndSendsThemBack) {
    ScriptServer server({HttpReply("200 OK", "a", "Set-Cookie: session=42; Path=/\r\n"), HttpReply("200 OK", "b")});
    Aim(server);
    Fetch();
    Fetch();
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Header("Cookie"), "");
    EXPECT_EQ(requests[1].Header("Cookie"), "session=42");
}

// Every failure has its own message, and the client works again for the next request.
TEST_F(HttpClientTest, ReportsEachFailureClearlyAndStaysUsable) {
    std::string longLine = "HTTP/1.1 200 OK\r\nX-Long: " + std::string(20000, 'h') + "\r\nContent-Length: 1\r\n\r\nx";
    std::string manyHeaders = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 200; ++i)
        manyHeaders += "X-Header-" + std::to_string(i) + ": " + std::string(1000, 'v') + "\r\n";
    manyHeaders += "Content-Length: 1\r\n\r\nx";
    // Header lines that begin as a status line does start no new response.
    std::string statusLookalikes = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 200; ++i) statusLookalikes += "HTTP/1.1: " + std::string(1000, 'v') + "\r\n";
    statusLookalikes += "Content-Length: 1\r\n\r\nx";
    // The budget is the whole request's: interim answers count towards it.
    std::string continues;
    for (int i = 0; i < 10000; ++i) continues += "HTTP/1.1 100 Continue\r\nX-Pad: " + std::string(20, 'p') + "\r\n\r\n";
    const std::size_t over = (64u << 20) + 1;
    const ScriptedReply declaredOver{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(over) + "\r\n\r\n", 0, 0,
                                     true};
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::string message;
    } cases[] = {
        // PORT stands for the port the failing camera listens on.
        {"404", HttpReply("404 Not Found", "<html>gone</html>", "Content-Type: text/html\r\n"),
         "HTTP/1.1 404 Not Found: the camera sent text/html: \"gone\": the camera at 127.0.0.1 port PORT has no "
         "picture at /cgi-bin/viewer/video.jpg (a "
         "wrong port, or a camera of another kind)"},
        {"404 with a plain-text reason",
         HttpReply("404 Not Found", "File not found\r\n", "Content-Type: text/plain\r\n"),
         "HTTP/1.1 404 Not Found: File not found: the camera at 127.0.0.1 port PORT has no picture at "
         "/cgi-bin/viewer/video.jpg (a wrong port, or a camera of another kind)"},
        {"404 with a long page", HttpReply("404 Not Found", std::string(5000, 'p'), "Content-Type: text/html\r\n"),
         "HTTP/1.1 404 Not Found: the camera at 127.0.0.1 port PORT has no picture at /cgi-bin/viewer/video.jpg (a "
         "wrong port, or a camera of another kind)"},
        {"401 with no user ID or password typed",
         HttpReply("401 Unauthorized", "", "WWW-Authenticate: Basic realm=\"camera\"\r\n"),
         "HTTP/1.1 401 Unauthorized: the camera asks for a user ID and password, and none were given"},
        {"503 with a plain-text reason",
         HttpReply("503 Service Unavailable", "Device Busy\r\nretry later\r\n", "Content-Type: text/plain\r\n"),
         "HTTP/1.1 503 Service Unavailable: Device Busy"},
        {"503 with a long plain text",
         HttpReply("503 Service Unavailable", std::string(5000, 'b'), "Content-Type: text/plain\r\n"),
         "HTTP/1.1 503 Service Unavailable"},
        {"redirect without a location", HttpReply("302 Found"), "HTTP/1.1 302 Found"},
        // Not Modified answers a conditional request, which the client never makes: no redirect.
        {"304 naming a location",
         {"HTTP/1.1 304 Not Modified\r\nLocation: /elsewhere\r\n\r\n"},
         "HTTP/1.1 304 Not Modified"},
        {"two different lengths",
         {"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nContent-Length: 1000\r\n\r\n" + std::string(5000, 'j')},
         "The camera's answer declares two different lengths (Content-Length 5000 and 1000)"},
        {"a list of two lengths",
         {"HTTP/1.1 200 OK\r\nContent-Length: 1000, 5000\r\n\r\n" + std::string(5000, 'j')},
         "The camera's answer declares two different lengths (Content-Length 1000 and 5000)"},
        {"two lengths on an error page",
         {"HTTP/1.1 404 Not Found\r\nContent-Length: 10\r\nContent-Length: 0\r\n\r\n0123456789"},
         "The camera's answer declares two different lengths (Content-Length 10 and 0)"},
        {"an answer that is not HTTP",
         {"SSH-2.0-OpenSSH_9.2\r\n", 0, 0, false, true},
         "The answer from 127.0.0.1 port "},
        {"an RTSP answer",
         {"RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n", 0, 0, false, true},
         "The answer from 127.0.0.1 port "},
        {"redirect to https", HttpReply("301 Moved", "", "Location: https://127.0.0.1/x\r\n"),
         "Redirected to a URL that is not plain http"},
        {"body cut short",
         {"HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(1000, 'j'), 0, 0, false, true},
         "Connection closed after 1000 of 5000 bytes"},
        {"chunked body cut short",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n0123456789abcdef\r\n40\r\nabc", 0, 0, false,
          true},
         "Connection closed after 19 bytes, before the end of the body"},
        {"closed without an answer", {"", 0, 0, false, true}, "The camera closed the connection without answering"},
        {"header line over the limit", {longLine}, "A response header line is longer than 16384 bytes"},
        {"header line over libcurl's own limit",
         {"HTTP/1.1 200 OK\r\nX-Long: " + std::string(200000, 'h') + "\r\n\r\n"},
         "A response header line is longer than 16384 bytes"},
        {"headers over the limit", {manyHeaders}, "The response headers are longer than 131072 bytes"},
        {"headers over the limit, with status lines among them",
         {statusLookalikes},
         "The response headers are longer than 131072 bytes"},
        {"interim answers over the header limit",
         {continues, 0, 0, true},
         "The response headers are longer than 131072 bytes"},
        {"declared body over 64 MiB", declaredOver, "The response is larger than 64 MiB"},
        {"chunked body over 64 MiB",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5000000\r\n", 0, over},
         "The response is larger than 64 MiB"},
        {"close-delimited body over 64 MiB",
         {"HTTP/1.0 200 OK\r\n\r\n", 0, over, false, true},
         "The response is larger than 64 MiB"},
        {"no answer at all", {"", 0, 0, true}, "Read timed out: no data from the camera for 500 ms"},
        {"one byte, then nothing", {"H", 0, 0, true}, "Read timed out: no data from the camera for 500 ms"},
        {"headers, then nothing",
         {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", 0, 0, true},
         "Read timed out: no data from the camera for 500 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptServer failing({c.reply});
        Aim(failing);
        TMemoryStream stream;
        const std::string message =
            ErrorOf([&] { client.Get(std::string("http://127.0.0.1") + kSnapshotPath, stream); });
        std::string expected = c.message;
        if (const std::size_t at = expected.find("PORT"); at != std::string::npos)
            expected.replace(at, 4, std::to_string(failing.Port()));
        EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
        EXPECT_LE(stream.Size(), 64u << 20);

        ScriptServer working({HttpReply("200 OK", "fine")});
        Aim(working);
        EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(Fetch(), "fine"); }), "");
    }
}

// 30 bytes, 20 ms apart: the whole answer takes longer than the read time-out, but no gap
// between two bytes does. It is taken when the client asks for no least amount of data in
// each read time-out, and is too slow when it asks for 1 KiB.
TEST_F(HttpClientTest, AStallIsCountedFromTheLastByteAndATrickleIsTooSlow) {
    const ScriptedReply slow{"HTTP/1.0 200 OK\r\n\r\nslowly-here", 20, 0, false, true};
    client.ReadTimeout = 300;
    for (const int minBytes : {0, 1024}) {
        SCOPED_TRACE(minBytes);
        ScriptServer server({slow});
        Aim(server);
        client.ReadMinBytes = minBytes;
        std::string body;
        const std::string message = ErrorOf([&] { body = Fetch(); });
        if (minBytes == 0) {
            EXPECT_EQ(message, "");
            EXPECT_EQ(body, "slowly-here");
        } else {
            EXPECT_EQ(fnmatch("Read too slow: * bytes from the camera in 300 ms, fewer than the 1024 required",
                              message.c_str(), 0),
                      0)
                << message;
        }
    }
}

// The least amount counts over any read time-out, not only from one KiB to the next: 600
// bytes every 700 ms make about 860 a second but fewer than 1024 in some seconds.
TEST_F(HttpClientTest, TooLittleInAnyReadTimeOutIsTooSlow) {
    ScriptServer server({{.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n",
                          .trickleMs = 700,
                          .fill = 100000,
                          .trickleFrom = 38,
                          .trickleBytes = 600}});
    Aim(server);
    client.ReadTimeout = 1000;
    const std::string message = ErrorOf([&] { Fetch(); });
    EXPECT_EQ(
        fnmatch("Read too slow: * bytes from the camera in 1000 ms, fewer than the 1024 required", message.c_str(), 0),
        0)
        << message;
}

// A failure after a redirect names the host and port the request had gone to.
TEST_F(HttpClientTest, AFailureAfterARedirectNamesWhereItHappened) {
    ScriptServer other({{.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc", .reset = true}});
    ScriptServer server(
        {HttpReply("302 Found", "", "Location: http://localhost:" + std::to_string(other.Port()) + "/x\r\n")});
    Aim(server);
    const std::string message = ErrorOf([&] { Fetch(); });
    const std::string expected = "The connection to localhost port " + std::to_string(other.Port()) + " broke: *";
    EXPECT_EQ(fnmatch(expected.c_str(), message.c_str(), 0), 0) << message;
}

// A redirect to a name whose IPv6 address never answers reaches its IPv4 address all the same,
// on a connection of the request's own.
TEST_F(HttpClientTest, ARedirectRacesTheAddressesOfTheHostItGoesTo) {
    NameServer names;
    names.Set("camera.example", {.ipv4 = {"127.0.0.1"}, .ipv6 = {"::1"}});
    net::SetNameServers(names.Address());
    DualStackCamera other(AtAddress::Serves, AtAddress::Ignores,
                          [](const ScriptedRequest&) { return HttpReply("200 OK", "moved"); });
    ScriptServer server(
        {HttpReply("302 Found", "", "Location: http://camera.example:" + std::to_string(other.Port()) + "/x\r\n")});
    Aim(server);
    client.Connect();
    EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(Fetch(), "moved"); }), "");
    net::SetNameServers("");
    ASSERT_EQ(other.Requests(false).size(), 1u);
    EXPECT_EQ(other.Requests(false)[0].Header("Host"), "camera.example:" + std::to_string(other.Port()));
}

// Trailers after a chunked body are no new response, whatever they look like: the body stands.
TEST_F(HttpClientTest, TrailersThatLookLikeARedirectAreNone) {
    ScriptServer server({{.bytes = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                   "5\r\nfirst\r\n0\r\nHTTP/1.1: 302\nLocation: /again\n\r\n"}});
    Aim(server);
    EXPECT_EQ(Fetch(), "first");
    EXPECT_EQ(server.Requests().size(), 1u);
}

// A camera that keeps sending, but not enough to finish in time.
TEST_F(HttpClientTest, ATransferThatTakesTooLongEndsWithWhatCame) {
    struct Case {
        const char* name;
        std::string head;
        std::string message;
    } const cases[] = {
        {"a declared length", "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n",
         "Transfer timed out after 400 ms: * of 1000000 bytes received"},
        {"no declared length", "HTTP/1.0 200 OK\r\n\r\n",
         "Transfer timed out after 400 ms: * bytes received, the total not announced"},
    };
    client.TransferTimeout = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptServer server({{.bytes = c.head, .trickleMs = 20, .fill = 1000000, .trickleBytes = 4096}});
        Aim(server);
        const std::string message = ErrorOf([&] { Fetch(); });
        EXPECT_EQ(fnmatch(c.message.c_str(), message.c_str(), 0), 0) << message;
    }
}

// A redirect's name lookup, started late, ends with the request's time rather than after a
// connect time-out of its own.
TEST_F(HttpClientTest, ALookupLateInTheRequestEndsWithTheRequestsTime) {
    NameServer silent(true);
    net::SetNameServers(silent.Address());
    ScriptServer server({HttpReply("302 Found", "", "Location: http://camera.example/x\r\n")});
    Aim(server);
    client.ConnectTimeout = 5000;
    client.TransferTimeout = 400;
    EXPECT_EQ(ErrorOf([&] { Fetch(); }), "Transfer timed out after 400 ms: no answer yet");
    net::SetNameServers("");
    EXPECT_GT(silent.Questions(), 0);
}

TEST_F(HttpClientTest, RejectsURLsItCannotFetchPlainly) {
    ScriptServer server(std::vector<ScriptedReply>{});
    Aim(server);
    const struct {
        std::string url;
        std::string message;
    } cases[] = {
        {"http:///cgi-bin/viewer/video.jpg",
         "No camera address: the URL http:///cgi-bin/viewer/video.jpg names no host"},
        {"http://", "No camera address: the URL http:// names no host"},
        {"http://:8080/x", "No camera address: the URL http://:8080/x names no host"},
        {"https://127.0.0.1/x", "Only plain http URLs can be fetched: https://127.0.0.1/x"},
        {"ftp://127.0.0.1/x", "Only plain http URLs can be fetched: ftp://127.0.0.1/x"},
        {"http://admin:secret@127.0.0.1/x", "The URL must not carry a user name or password"},
        {"http://127.0.0.1:70000/x", "The port in the URL is not a number from 1 to 65535: http://127.0.0.1:70000/x"},
        {"http://127.0.0.1/x\r\nX-Injected: 1", "The URL contains a control character"},
        {"http://127.0.0.1 /x", "The URL's host contains a blank: http://127.0.0.1 /x"},
        {"http://k\u00e4--x.example/x",
         "Host 'k\u00e4--x.example' is not a valid internationalised domain name: string contains forbidden two "
         "hyphens pattern"},
        {"http://[fe80::1%25no-such-if]/x",
         "Host 'fe80::1%no-such-if' is not a valid IPv6 address: there is no network interface 'no-such-if'"},
        {"http://[fe80::1]/x",
         "Host 'fe80::1' is a link-local address: it needs its network interface, as in fe80::1%eth0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        TMemoryStream stream;
        EXPECT_EQ(ErrorOf([&] { client.Get(c.url, stream); }), c.message);
    }
    EXPECT_EQ(server.Connections(), 0);
}

TEST_F(HttpClientTest, EncodesBlanksInThePathOfTheURL) {
    ScriptServer server({HttpReply("200 OK", "ok")});
    Aim(server);
    client.ForceEncodeParams = true;
    Fetch("http://127.0.0.1/a b.jpg?x=1 2");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].RequestLine(), "GET /a%20b.jpg?x=1%202 HTTP/1.1");
}

}  // namespace
