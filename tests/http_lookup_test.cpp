// How the HTTP client finds a host's addresses, for Connect and for a Get that connects itself:
// A and AAAA asked apart, internationalised names in their ASCII form, .local names from
// avahi-daemon as nsswitch.conf says, each within the connect time-out.
#include "platform/http/client.h"
#include "platform/net/resolver.h"
#include "tests/support/avahi_daemon.h"
#include "tests/support/dual_stack_camera.h"
#include "tests/support/http_client_fixture.h"
#include "tests/support/name_server.h"
#include "tests/support/script_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

ScriptedReply Picture(const ScriptedRequest&) { return HttpReply("200 OK", "picture"); }

/// The client's name servers and name service files for one test, the system's again after it.
class HttpLookupTest : public HttpClientFixture {
protected:
    void SetUp() override {
        HttpClientFixture::SetUp();
        client.ConnectTimeout = 1000;
        net::SetNameServers(names.Address());
        char pattern[] = "/tmp/camview-nsswitch-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        net::SetNameServers("");
        net::SetNameServiceFiles("", "");
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    /// Follows a nsswitch.conf whose hosts line is `hosts`, with avahi-daemon at `socket`.
    void UseHostsLine(const std::string& hosts, const std::string& socket) {
        std::ofstream(dir_ + "/nsswitch.conf") << "passwd: files\nhosts: " << hosts << "\nnetworks: files\n";
        net::SetNameServiceFiles(dir_ + "/nsswitch.conf", socket);
    }
    /// GETs the snapshot of `host` at `port`, after Connect when `connectFirst`; "" or the message.
    std::string Reach(const std::string& host, int port, bool connectFirst) {
        client.Host = host;
        client.Port = port;
        const std::string error = ErrorOf([&] {
            if (connectFirst) client.Connect();
            EXPECT_EQ(Fetch(), "picture");
        });
        client.Disconnect();
        return error;
    }
    std::size_t Asked(const std::string& question) const {
        const auto asked = names.Asked();
        return std::size_t(std::count(asked.begin(), asked.end(), question));
    }

    NameServer names;
    std::string dir_;
};

// A name server that never answers one kind of question costs the lookup the resolution delay
// once the other kind has its answer; one that answers neither, the connect time-out.
TEST_F(HttpLookupTest, ALookupGoesOnWithTheFamilyThatAnswers) {
    const std::string noAnswer = "Host 'camera.example' not found: the name server did not answer within 1000 ms";
    const struct {
        const char* name;
        NameRecords records;
        std::string message;  // "" for the picture
    } cases[] = {
        {"AAAA dropped", {.ipv4 = {"127.0.0.1"}, .dropIpv6 = true}, ""},
        {"A dropped", {.ipv6 = {"::1"}, .dropIpv4 = true}, ""},
        {"both answered", {.ipv4 = {"127.0.0.1"}, .ipv6 = {"::1"}}, ""},
        {"A only, AAAA answered with none", {.ipv4 = {"127.0.0.1"}}, ""},
        {"both dropped", {.dropIpv4 = true, .dropIpv6 = true}, noAnswer},
        {"AAAA answered with none, A dropped", {.dropIpv4 = true}, noAnswer},
        {"no such name", {.missing = true}, "Host 'camera.example' not found: the name server has no such name"},
    };
    for (const auto& c : cases) {
        for (const bool connectFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (connectFirst ? ", Connect" : ", Get alone"));
            names.Set("camera.example", c.records);
            DualStackCamera camera(AtAddress::Serves, AtAddress::Serves, &Picture);
            const std::size_t before = names.Asked().size();
            EXPECT_EQ(Reach("camera.example", camera.Port(), connectFirst), c.message);
            // Each family asked once: nothing is asked again once the lookup has gone on.
            EXPECT_EQ(Asked("A camera.example"), Asked("AAAA camera.example"));
            EXPECT_EQ(names.Asked().size() - before, 2u);
        }
    }
}

// A name with letters beyond ASCII is looked up, and named in the Host header, in its ASCII form
// (IDNA 2008 with UTS #46 mapping, so letter case and composed or decomposed letters do not
// matter); one that has no ASCII form is refused before any lookup.
TEST_F(HttpLookupTest, AnInternationalisedNameGoesOutInItsAsciiForm) {
    names.Set("xn--kmera-gra.example", {.ipv4 = {"127.0.0.1"}});
    ScriptServer camera(&Picture);
    const std::string typed[] = {"k\u00e4mera.example", "K\u00c4MERA.example", "ka\u0308mera.example"};
    for (const std::string& host : typed) {
        for (const bool connectFirst : {true, false}) {
            SCOPED_TRACE(host + (connectFirst ? ", Connect" : ", Get alone"));
            const std::size_t before = camera.Requests().size();
            EXPECT_EQ(Reach(host, camera.Port(), connectFirst), "");
            ASSERT_EQ(camera.Requests().size(), before + 1);
            EXPECT_EQ(camera.Requests().back().Header("Host"), "xn--kmera-gra.example:" + std::to_string(camera.Port()));
        }
    }
    for (const std::string& question : names.Asked()) {
        EXPECT_TRUE(std::all_of(question.begin(), question.end(), [](unsigned char c) { return c < 0x80; })) << question;
    }
    EXPECT_GT(Asked("A xn--kmera-gra.example"), 0u);

    const std::size_t asked = names.Asked().size();
    for (const bool connectFirst : {true, false}) {
        EXPECT_EQ(Reach("k\u00e4--x.example", camera.Port(), connectFirst),
                  "Host 'k\u00e4--x.example' is not a valid internationalised domain name: string contains forbidden two "
                  "hyphens pattern");
    }
    EXPECT_EQ(names.Asked().size(), asked);
}

// .local names go to avahi-daemon when the hosts line names an mdns module, in the line's order;
// when the daemon is not running the lookup goes on as the system's does and says so when the
// name is not found. The daemon that runs here is a private one (see AvahiDaemon).
TEST_F(HttpLookupTest, DotLocalNamesAreAskedOfAvahiDaemonAsNsswitchConfSays) {
    const std::string minimal4 = "files mdns4_minimal [NOTFOUND=return] dns";
    const std::string missingSocket = dir_ + "/no-daemon/socket";
    ScriptServer camera(&Picture);
    names.Set("cam.local", {.missing = true});
    names.Set("dns.local", {.ipv4 = {"127.0.0.1"}});
    const struct {
        const char* name;
        std::string hostsLine;
        std::string host;
        std::string message;  // "" for the picture
        bool dnsAsked;
    } cases[] = {
        {"no avahi-daemon, DNS does not know the name", minimal4, "cam.local",
         "Host 'cam.local' not found: mDNS is not available (avahi-daemon is not running)", true},
        {"no avahi-daemon, DNS knows the name", minimal4, "dns.local", "", true},
        {"no mdns module", "files dns", "cam.local", "Host 'cam.local' not found: the name server has no such name", true},
        {"an mdns module, but not a .local name", minimal4, "camera.example", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseHostsLine(c.hostsLine, missingSocket);
        const std::size_t before = names.Asked().size();
        EXPECT_EQ(Reach(c.host, camera.Port(), true), c.message);
        EXPECT_EQ(names.Asked().size() > before, c.dnsAsked);
    }

    const AvahiDaemon daemon("127.0.0.1 cam.local\n");
    if (!daemon.Reason().empty()) GTEST_SKIP() << daemon.Reason();
    const struct {
        const char* name;
        std::string hostsLine;
        std::string host;
        std::string message;
    } known[] = {
        {"IPv4 asked", minimal4, "cam.local", ""},
        // The name has no IPv6 address, which the daemon says only after seconds.
        {"both families asked", "files mdns_minimal [NOTFOUND=return] dns", "cam.local", ""},
        {"written in capitals, with the root's dot", minimal4, "CAM.Local.", ""},
        {"not known, the daemon still looking when the time is up", minimal4, "other.local",
         "Host 'other.local' not found: avahi-daemon did not answer within 1000 ms"},
    };
    for (const auto& c : known) {
        for (const bool connectFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (connectFirst ? ", Connect" : ", Get alone"));
            UseHostsLine(c.hostsLine, daemon.Socket());
            const std::size_t before = names.Asked().size();
            EXPECT_EQ(Reach(c.host, camera.Port(), connectFirst), c.message);
            EXPECT_EQ(names.Asked().size(), before);  // [NOTFOUND=return]: not even then
        }
    }
}

/// Whether process `pid` has ended (a zombie no one reaps has ended too).
bool Ended(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const std::size_t close = line.rfind(')');
    return close == std::string::npos || line.compare(close, 3, ") Z") == 0;
}

// A test killed while its private avahi-daemon runs (as a test that runs over its time is) leaves
// no daemon behind.
TEST(AvahiDaemonTest, TheDaemonEndsWithTheTestThatStartedIt) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t test = fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        close(pipeFds[0]);
        auto daemon = std::make_unique<AvahiDaemon>("127.0.0.1 cam.local\n");
        const bool runs = daemon->Reason().empty();
        const std::string said = std::to_string(daemon->Pid()) + " " + (runs ? daemon->Socket() : daemon->Reason());
        if (!runs) daemon.reset();
        if (write(pipeFds[1], said.data(), said.size()) < 0) _exit(1);
        close(pipeFds[1]);
        if (runs) pause();
        _exit(0);
    }
    close(pipeFds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, std::size_t(n));
    close(pipeFds[0]);
    kill(test, SIGKILL);
    waitpid(test, nullptr, 0);
    const int daemon = std::atoi(said.c_str());
    const std::string rest = said.substr(std::min(said.size(), said.find(' ') + 1));
    if (daemon <= 0) GTEST_SKIP() << rest;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!Ended(daemon) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(Ended(daemon));
    if (!Ended(daemon)) kill(daemon, SIGKILL);
    // The killed test could not remove the daemon's folder: this one does.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(rest).parent_path().parent_path(), ignored);
}

}  // namespace
