// How the HTTP client finds a host's addresses, for Connect and for a Get that connects itself:
// A and AAAA asked apart, internationalised names in their ASCII form, .local names from
// avahi-daemon as nsswitch.conf says, resolv.conf's search list and options as the system reads
// them, a family that answers late joining the race, each within the connect time-out.
#include "platform/http/client.h"
#include "platform/net/resolver.h"
#include "tests/support/avahi_daemon.h"
#include "tests/support/dual_stack_camera.h"
#include "tests/support/http_client_fixture.h"
#include "tests/support/name_server.h"
#include "tests/support/private_network.h"
#include "tests/support/script_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

ScriptedReply Picture(const ScriptedRequest&) {
    return HttpReply("200 OK", "picture");
}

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
            EXPECT_EQ(camera.Requests().back().Header("Host"),
                      "xn--kmera-gra.example:" + std::to_string(camera.Port()));
        }
    }
    for (const std::string& question : names.Asked()) {
        EXPECT_TRUE(std::all_of(question.begin(), question.end(), [](unsigned char c) { return c < 0x80; }))
            << question;
    }
    EXPECT_GT(Asked("A xn--kmera-gra.example"), 0u);

    const std::size_t asked = names.Asked().size();
    for (const bool connectFirst : {true, false}) {
        EXPECT_EQ(
            Reach("k\u00e4--x.example", camera.Port(), connectFirst),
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
        {"no mdns module", "files dns", "cam.local", "Host 'cam.local' not found: the name server has no such name",
         true},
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

/// An avahi-daemon stand-in that answers each question on its socket with the line `answers`
/// gives for its family ("+ 2 1 cam.local fe80::1"), then hangs up.
class ScriptedAvahi {
public:
    ScriptedAvahi(std::string ipv4Answer, std::string ipv6Answer)
        : path_("/tmp/camview-scripted-avahi-" + std::to_string(getpid())) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un at{};
        at.sun_family = AF_UNIX;
        std::snprintf(at.sun_path, sizeof at.sun_path, "%s", path_.c_str());
        unlink(path_.c_str());
        if (bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(fd_, 8) != 0) return;
        thread_ = std::thread([this, ipv4Answer, ipv6Answer] {
            for (;;) {
                const int client = accept(fd_, nullptr, nullptr);
                if (client < 0) return;
                std::string question;
                char c;
                while (read(client, &c, 1) == 1 && c != '\n') question += c;
                const std::string& answer = question.find("IPV6") != std::string::npos ? ipv6Answer : ipv4Answer;
                const std::string line = answer + "\n";
                [[maybe_unused]] const ssize_t sent = write(client, line.data(), line.size());
                close(client);
            }
        });
    }
    ~ScriptedAvahi() {
        shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        close(fd_);
        unlink(path_.c_str());
    }
    const std::string& Socket() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
    std::thread thread_;
};

// A link-local address from avahi-daemon is reached through the interface it names; one it
// names none for (0) cannot be reached, and is no answer.
TEST(MdnsLookupTest, ALinkLocalAnswerTakesItsInterfaceOrIsPassedOver) {
    const struct {
        const char* ipv4;
        const char* ipv6;
        const char* found;  // "address%scope ...", or "" when not found
    } cases[] = {
        {"-15 Timeout reached", "+ 1 1 cam.local fe80::1", "fe80::1%1"},
        {"-15 Timeout reached", "+ 0 1 cam.local fe80::1", ""},
        {"-15 Timeout reached", "+ -1 1 cam.local fe80::1", ""},
        {"+ 0 0 cam.local 192.0.2.1", "+ 0 1 cam.local fe80::1", "192.0.2.1%0"},
        {"+ 0 0 cam.local 169.254.1.1", "-15 Timeout reached", "169.254.1.1%0"},  // IPv4 needs no interface
        {"-15 Timeout reached", "+ 0 1 cam.local 2001:db8::1", "2001:db8::1%0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ipv4) + " / " + c.ipv6);
        const ScriptedAvahi avahi(c.ipv4, c.ipv6);
        const net::Answer answer =
            net::LookUpMdns(avahi.Socket(), "cam.local", 80, true, true, net::Deadline::In(2000));
        std::string found;
        for (const net::SocketAddress& a : answer.addresses) {
            const unsigned scope =
                a.Family() == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(a.Get())->sin6_scope_id : 0;
            found += (found.empty() ? "" : " ") + a.Numeric() + "%" + std::to_string(scope);
        }
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(answer.outcome, *c.found ? net::Answer::Outcome::Found : net::Answer::Outcome::NotFound);
    }
}

/// How many files the process has open.
std::size_t OpenFiles() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// In a network namespace of the test's own, with name servers on port 53 of loopback and
// fe80::1%lo as resolv.conf names them: the system's set-ups that a lookup of its own could get
// wrong. Each name's addresses are those of a camera on 127.0.0.1 (or 192.0.2.1, on the host's
// own subnet) and ::1; 2001:db8::1 and 10.1.0.3 have no route there, and 198.51.100.0/24 is
// routed into loopback and never answers.
TEST(SystemLookupTest, NamesAreFoundAsTheSystemFindsThem) {
    const PrivateNetwork network;
    if (!network.Reason().empty()) GTEST_SKIP() << network.Reason();
    ASSERT_EQ(network.Ip({"address", "add", "192.0.2.1/24", "dev", "lo"}), "");
    ASSERT_EQ(network.Ip({"route", "add", "198.51.100.0/24", "dev", "lo"}), "");
    NameServer names(false, "127.0.0.1", 53), silent(true, "127.0.0.2", 53), zoned(false, "fe80::1%lo", 53);
    // An avahi-daemon that takes the question and never answers.
    const std::string avahi = "/tmp/camview-silent-avahi-" + std::to_string(getpid());
    const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    std::snprintf(at.sun_path, sizeof at.sun_path, "%s", avahi.c_str());
    unlink(avahi.c_str());
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(listening, 8), 0);
    char folder[] = "/tmp/camview-resolv-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string resolvConf = std::string(folder) + "/resolv.conf",
                      nsswitch = std::string(folder) + "/nsswitch.conf";
    std::ofstream(nsswitch) << "hosts: files mdns4_minimal [NOTFOUND=return] dns\n";
    const std::string hosts = std::string(folder) + "/hosts";
    std::ofstream(hosts) << "127.0.0.1 localhost\n127.0.0.1 hostsfile.example\n30 cam30\n10.1 cam10\n"
                            "192.168.001.023 cam23\n";
    net::SetNameServiceFiles(nsswitch, avahi, hosts);
    net::SetResolvConf(resolvConf);

    const std::string one = "nameserver 127.0.0.1\n", search = "search lan example.test\n";
    const std::string silentFirst = "nameserver 127.0.0.2\nnameserver 127.0.0.1\noptions timeout:1 attempts:1\n";
    const std::string refused = "The camera address must be a host name or an IP address, without ";
    std::vector<std::string> nineSilent;
    for (int i = 1; i <= 9; ++i) nineSilent.push_back("198.51.100." + std::to_string(i));
    const std::vector<std::string> silentThenCamera = [&] {
        auto v = nineSilent;
        v.push_back("192.0.2.1");
        return v;
    }();
    enum Served { None, Ipv4, Ipv6 };
    const struct Case {
        const char* name;
        std::string resolvConf;
        std::vector<std::pair<std::string, NameRecords>> records;
        std::string host;
        AtAddress ipv6;       // how the camera's ::1 behaves; its 127.0.0.1 serves
        std::string message;  // "" for the picture
        Served served;
        std::string cameraIpv4 = "127.0.0.1";
        int withinMs = 3000;  // the slowest case waits one second for each of two names
    } cases[] = {
        {"the A answer 100 ms after the AAAA, no IPv6 route",
         one,
         {{"late.example", {.ipv4 = {"127.0.0.1"}, .ipv6 = {"2001:db8::1"}, .delayIpv4Ms = 100}}},
         "late.example",
         AtAddress::Serves,
         "",
         Ipv4},
        {"the AAAA answer 100 ms after the A, no IPv4 route",
         one,
         {{"late.example", {.ipv4 = {"10.1.0.3"}, .ipv6 = {"::1"}, .delayIpv6Ms = 100}}},
         "late.example",
         AtAddress::Serves,
         "",
         Ipv6},
        {"the A answer 100 ms after the AAAA, IPv6 dropped on the way",
         one,
         {{"late.example", {.ipv4 = {"127.0.0.1"}, .ipv6 = {"::1"}, .delayIpv4Ms = 100}}},
         "late.example",
         AtAddress::Ignores,
         "",
         Ipv4},
        // Only the name that answered is asked for the other family too; the other domain's
        // server (here ::1) sees no request, so no credentials or cookies.
        {"the search list walked once for both families",
         one + search,
         {{"cam2.lan", {.ipv4 = {"127.0.0.1"}}}, {"cam2.example.test", {.ipv6 = {"::1"}}}},
         "cam2",
         AtAddress::Serves,
         "",
         Ipv4},
        {"SERVFAIL moves on to the next search domain",
         one + search,
         {{"sf.lan", {.rcode = 2}}, {"sf.example.test", {.ipv4 = {"127.0.0.1"}}}},
         "sf",
         AtAddress::Serves,
         "",
         Ipv4},
        {"REFUSED moves on to the next search domain",
         one + search,
         {{"rf.lan", {.rcode = 5}}, {"rf.example.test", {.ipv6 = {"::1"}}}},
         "rf",
         AtAddress::Serves,
         "",
         Ipv6},
        {"SERVFAIL and then no such name",
         one + search,
         {{"sf2.lan", {.rcode = 2}}, {"sf2.example.test", {.missing = true}}, {"sf2", {.missing = true}}},
         "sf2",
         AtAddress::Serves,
         "Host 'sf2' not found: the name server answered SERVFAIL",
         None},
        {"no such name anywhere",
         one + search,
         {{"gone.lan", {.missing = true}}, {"gone.example.test", {.missing = true}}, {"gone", {.missing = true}}},
         "gone",
         AtAddress::Serves,
         "Host 'gone' not found: the name server has no such name",
         None},
        {"ndots:2 asks the name itself after the search list",
         one + "search lan\noptions ndots:2\n",
         {{"cam.example.lan", {.ipv6 = {"::1"}}}, {"cam.example", {.ipv4 = {"127.0.0.1"}}}},
         "cam.example",
         AtAddress::Serves,
         "",
         Ipv6},
        {"timeout:1 attempts:1, the first name server silent",
         silentFirst,
         {{"cam.example", {.ipv4 = {"127.0.0.1"}}}},
         "cam.example",
         AtAddress::Serves,
         "",
         Ipv4},
        {"the same with a search list",
         silentFirst + search,
         {{"cam4.lan", {.missing = true}}, {"cam4.example.test", {.ipv4 = {"127.0.0.1"}}}},
         "cam4",
         AtAddress::Serves,
         "",
         Ipv4},
        {"a link-local name server with its zone",
         "nameserver fe80::1%lo\n",
         {{"zoned.example", {.ipv4 = {"127.0.0.1"}}}},
         "zoned.example",
         AtAddress::Serves,
         "",
         Ipv4},
        // Tried in the name server's order, the camera's turn would come after 2.25 s.
        {"nine silent addresses and one on the host's own subnet",
         one,
         {{"many.example", {.ipv4 = silentThenCamera}}},
         "many.example",
         AtAddress::Serves,
         "",
         Ipv4,
         "192.0.2.1",
         1000},
        {"a name of three labels under .local, refused by mdns4_minimal",
         one,
         {{"a.b.cam.local", {.ipv4 = {"127.0.0.1"}}}},
         "a.b.cam.local",
         AtAddress::Serves,
         "",
         Ipv4},
        {"a URL", one, {}, "http://10.1.0.3", AtAddress::Serves, refused + "'http://'", None},
        {"a path", one, {}, "127.0.0.1/", AtAddress::Serves, refused + "'/'", None},
        {"a port",
         one,
         {},
         "cam.example:8080",
         AtAddress::Serves,
         refused + "a port (':8080'): the port has a field of its own",
         None},
        {"a port after an IPv6 address",
         one,
         {},
         "[::1]:8080",
         AtAddress::Serves,
         refused + "a port (':8080'): the port has a field of its own",
         None},
        // A name is checked as it maps to ASCII, which is what would be looked up and sent.
        {"a fullwidth solidus", one, {}, "cam\uFF0Fx.example", AtAddress::Serves, refused + "'/'", None},
        {"a fullwidth commercial at", one, {}, "admin\uFF20127.0.0.1", AtAddress::Serves, refused + "'@'", None},
        {"care of, which maps to c/o", one, {}, "a\u2105b", AtAddress::Serves, refused + "'/'", None},
        {"a fullwidth colon",
         one,
         {},
         "cam\uFF1A8080",
         AtAddress::Serves,
         refused + "a port (':8080'): the port has a field of its own",
         None},
        {"a no-break space",
         one,
         {},
         "cam\u00A0x",
         AtAddress::Serves,
         "Host 'cam\u00A0x' is not a valid host name: it contains a blank or control character",
         None},
        {"fullwidth digits and dots: an address, nothing looked up",
         one,
         {},
         "\uFF11\uFF12\uFF17\uFF0E\uFF10\uFF0E\uFF10\uFF0E\uFF11",
         AtAddress::Serves,
         "",
         Ipv4},
        // The hosts file as the system reads it: lines whose address inet_pton does not take
        // are passed over, and DNS is asked.
        {"a name in the hosts file", one, {}, "hostsfile.example", AtAddress::Serves, "", Ipv4},
        {"a hosts line with a one-number address",
         one,
         {{"cam30", {.missing = true}}},
         "cam30",
         AtAddress::Serves,
         "Host 'cam30' not found: the name server has no such name",
         None},
        {"a hosts line with a short address",
         one,
         {{"cam10", {.missing = true}}},
         "cam10",
         AtAddress::Serves,
         "Host 'cam10' not found: the name server has no such name",
         None},
        {"a hosts line with leading zeros",
         one,
         {{"cam23", {.missing = true}}},
         "cam23",
         AtAddress::Serves,
         "Host 'cam23' not found: the name server has no such name",
         None},
    };
    TIdHTTP client(nullptr);
    client.ConnectTimeout = 4000;
    client.ReadTimeout = 2000;
    for (const Case& c : cases) {
        std::ofstream(resolvConf) << c.resolvConf;
        for (NameServer* server : {&names, &zoned})
            for (const auto& [name, records] : c.records) server->Set(name, records);
        DualStackCamera camera(AtAddress::Serves, c.ipv6, &Picture, c.cameraIpv4);
        for (const bool connectFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (connectFirst ? ", Connect" : ", Get alone"));
            const std::size_t asked = names.Asked().size() + zoned.Asked().size(), files = OpenFiles();
            const std::size_t before4 = camera.Requests(false).size(), before6 = camera.Requests(true).size();
            client.Host = c.host;
            client.Port = camera.Port();
            client.Request->Username = "admin";
            client.Request->Password = "secret";
            const auto start = std::chrono::steady_clock::now();
            std::string error;
            if (connectFirst) {
                error = ErrorOf([&] {
                    client.Connect();
                    TMemoryStream stream;
                    client.Get("http://" + client.Host + kSnapshotPath, stream);
                    EXPECT_EQ(Text(stream), "picture");
                });
            } else if (c.served != None) {
                error = ErrorOf([&] {
                    TMemoryStream stream;
                    client.Get("http://" + client.Host + kSnapshotPath, stream);
                    EXPECT_EQ(Text(stream), "picture");
                });
            } else {
                continue;  // a refused address never reaches a Get alone; the window refuses it first
            }
            client.Disconnect();
            const auto took = std::chrono::steady_clock::now() - start;
            EXPECT_EQ(error, c.message);
            EXPECT_EQ(camera.Requests(false).size() - before4, c.served == Ipv4 ? 1u : 0u);
            EXPECT_EQ(camera.Requests(true).size() - before6, c.served == Ipv6 ? 1u : 0u);
            // Nothing waits out a time-out it need not.
            EXPECT_LT(took, std::chrono::milliseconds(c.withinMs));
            if (c.message.rfind(refused, 0) == 0) {
                EXPECT_EQ(names.Asked().size() + zoned.Asked().size(), asked);
            }
            // The camera's threads close their end of a connection a moment later.
            for (int i = 0; i < 100 && OpenFiles() > files; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(OpenFiles(), files);
        }
    }
    // Each name server was asked only for what resolv.conf named it for.
    EXPECT_GT(zoned.Asked().size(), 0u);
    for (const std::string& question : names.Asked()) EXPECT_EQ(question.find("zoned"), std::string::npos) << question;

    net::SetResolvConf("");
    net::SetNameServiceFiles("", "");
    close(listening);
    unlink(avahi.c_str());
    std::filesystem::remove_all(folder);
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
