// The hosts line of nsswitch.conf as the resolver reads it: which services, in which order, for
// which families, and whether "not found" ends the lookup; and resolv.conf: the name servers,
// the options, and the names asked for a name typed.
#include "platform/net/name_services.h"
#include "platform/net/resolv_conf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

/// The services as text: "files", "dns", "mdns4" / "mdns6" / "mdns" for the families asked,
/// "!" after one whose "not found" ends the lookup.
std::string Read(const std::string& content) {
    char folder[] = "/tmp/camview-nsswitch-XXXXXX";
    if (!mkdtemp(folder)) return "mkdtemp failed";
    const std::string path = std::string(folder) + "/nsswitch.conf";
    std::ofstream(path) << content;
    std::string text;
    for (const net::NameService& s : net::HostsServices(path)) {
        if (!text.empty()) text += ' ';
        switch (s.kind) {
        case net::NameService::Kind::Files:
            text += "files";
            break;
        case net::NameService::Kind::Dns:
            text += "dns";
            break;
        case net::NameService::Kind::Mdns:
            text += s.ipv4 && s.ipv6 ? "mdns" : s.ipv4 ? "mdns4" : "mdns6";
            break;
        }
        if (s.notFoundEnds) text += '!';
    }
    std::filesystem::remove_all(folder);
    return text;
}

TEST(NameServices, TheHostsLineGivesTheServicesInItsOrder) {
    const struct {
        const char* content;
        const char* services;
    } cases[] = {
        {"hosts: files mdns4_minimal [NOTFOUND=return] dns\n", "files mdns4! dns"},    // Debian with nss-mdns
        {"passwd: files\nhosts:          files dns\nnetworks: files\n", "files dns"},  // Debian without
        {"hosts: files mdns_minimal [NOTFOUND=return] dns myhostname mymachines\n", "files mdns! dns"},
        {"hosts: files mdns6 dns\n", "files mdns6 dns"},
        {"hosts: files myhostname resolve [!UNAVAIL=return] dns\n", "files dns"},    // systemd-resolved
        {"hosts: files mdns4_minimal [!UNAVAIL=return] dns\n", "files mdns4! dns"},  // "not found" returns too
        {"hosts: files mdns4_minimal [NOTFOUND=continue] dns\n", "files mdns4 dns"},
        {"hosts: files mdns4_minimal [ NOTFOUND=return UNAVAIL=continue ] dns\n", "files mdns4! dns"},
        {"hosts:files mdns4_minimal[NOTFOUND=return]dns\n", "files mdns4! dns"},       // no blanks needed
        {"hosts: files mdns4_minimal [NOTFOUND = return] dns\n", "files mdns4! dns"},  // blanks around '='
        {"hosts: dns\n", "dns"},                                                       // no hosts file
        {"hosts: dns files # a comment mdns4\n", "dns files"},
        {"# hosts: mdns4\nhosts: files\thosts dns\n", "files dns"},
        {"hosts: ldap [NOTFOUND=return] files\n", "files"},                            // not ours: its action neither
        {"hosts: files mdns4_minimal [NOTFOUND=return] dns\r\n", "files mdns4! dns"},  // written with CR LF
        {"hosts:\vfiles\fdns \r\n", "files dns"},                                      // any blank
        {"hosts: files\nhosts: files mdns4_minimal [NOTFOUND=return] dns\n",
         "files mdns4! dns"},              // the last one counts
        {"passwd: files\n", "files dns"},  // no hosts line
        {"", "files dns"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(Read(c.content), c.services);
    }
    // Without the file: the same as without the line.
    EXPECT_EQ(net::HostsServices("/nonexistent/nsswitch.conf").size(), 2u);
}

/// resolv.conf as text: "servers | ndots timeout attempts rotate | the names asked for `name`".
std::string ReadResolv(const std::string& content, const std::string& name) {
    char folder[] = "/tmp/camview-resolv-XXXXXX";
    if (!mkdtemp(folder)) return "mkdtemp failed";
    const std::string path = std::string(folder) + "/resolv.conf";
    std::ofstream(path) << content;
    const net::ResolverConfig config = net::ReadResolvConf(path);
    std::filesystem::remove_all(folder);
    std::string text;
    for (const net::NameServerAddress& s : config.servers)
        text += s.address + (s.scope ? "%" + std::to_string(s.scope) : "") +
                (s.port != 53 ? ":" + std::to_string(s.port) : "") + " ";
    text += "| " + std::to_string(config.ndots) + " " + std::to_string(config.timeoutMs) + " " +
            std::to_string(config.attempts) + (config.rotate ? " rotate" : "") + " |";
    for (const std::string& candidate : net::Candidates(name, config)) text += " " + candidate;
    return text;
}

TEST(NameServices, ResolvConfIsReadAsTheSystemReadsIt) {
    const struct {
        const char* content;
        const char* name;
        const char* read;
    } cases[] = {
        {"", "cam", "127.0.0.1 | 1 5000 2 | cam."},  // no file: the local name server
        {"nameserver 192.0.2.1\nsearch lan example.test\n", "cam2",
         "192.0.2.1 | 1 5000 2 | cam2.lan. cam2.example.test. cam2."},
        {"nameserver 192.0.2.1\nsearch lan example.test\n", "cam.example",
         "192.0.2.1 | 1 5000 2 | cam.example. cam.example.lan. cam.example.example.test."},
        {"nameserver 192.0.2.1\nsearch lan\n", "cam.example.",
         "192.0.2.1 | 1 5000 2 | cam.example."},  // the root's dot: as typed
        {"search lan\noptions ndots:2\n", "cam.example", "127.0.0.1 | 2 5000 2 | cam.example.lan. cam.example."},
        {"search lan\ndomain example.test\n", "cam",
         "127.0.0.1 | 1 5000 2 | cam.example.test. cam."},  // the last line counts
        {"domain example.test other.test\n", "cam", "127.0.0.1 | 1 5000 2 | cam.example.test. cam."},  // one domain
        {"options timeout:1 attempts:1 rotate\n", "cam", "127.0.0.1 | 1 1000 1 rotate | cam."},
        {"options timeout:0 attempts:9 ndots:99\n", "cam", "127.0.0.1 | 15 1000 5 | cam."},  // clamped
        {"nameserver fe80::1%lo\n", "cam", "fe80::1%1 | 1 5000 2 | cam."},
        {"nameserver fe80::1%no-such-if\nnameserver ::1\n", "cam", "::1 | 1 5000 2 | cam."},
        {"nameserver 1.1.1.1\nnameserver 2.2.2.2\nnameserver 3.3.3.3\nnameserver 4.4.4.4\n", "cam",
         "1.1.1.1 2.2.2.2 3.3.3.3 | 1 5000 2 | cam."},  // three at most
        {"# nameserver 192.0.2.9\n; search x\nnameserver 192.0.2.1 # a comment\n", "cam",
         "192.0.2.1 | 1 5000 2 | cam."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(ReadResolv(c.content, c.name), c.read);
    }
}

}  // namespace
