// The hosts line of nsswitch.conf as the resolver reads it: which services, in which order, for
// which families, and whether "not found" ends the lookup; and resolv.conf: the name servers,
// the options, and the names asked for a name typed.
#include "platform/net/hosts_file.h"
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
        // No comment mid-line: '#', "a" and "comment" are services that do not exist, passed over.
        {"hosts: dns files # a comment mdns4\n", "dns files mdns4"},
        {"# hosts: mdns4\nhosts: files\thosts dns\n", "files dns"},
        {"hosts: ldap [NOTFOUND=return] files\n", "files"},                            // not ours: its action neither
        {"hosts: files mdns4_minimal [NOTFOUND=return] dns\r\n", "files mdns4! dns"},  // written with CR LF
        {"hosts:\vfiles\fdns \r\n", "files dns"},                                      // any blank
        {"hosts: files\nhosts: files mdns4_minimal [NOTFOUND=return] dns\n",
         "files mdns4! dns"},               // the last one counts
        {"passwd: files\n", "dns! files"},  // no hosts line: "dns [!UNAVAIL=return] files"
        {"", "dns! files"},
        // What glibc 2.36's switch makes of lines written otherwise (measured with getent hosts
        // in a network namespace): a last line without its newline is not read, the colon may
        // be left out, a list that starts with actions is empty, and so is what follows a
        // second list in a row; an action or status it does not know, in any known database's
        // line, makes it refuse the file, and nothing is asked.
        {"hosts: files\nhosts: dns", "files"},
        {"hosts dns\n", "dns"},
        {"  hosts:: :files\n", "files"},
        {"hosts: [NOTFOUND=return] files\n", ""},
        {"hosts: files\nhosts:\n", ""},
        {"hosts: files\nhosts\n", ""},
        {"hosts: dns [NOTFOUND=return] [UNAVAIL=return] files\n", "dns!"},
        {"hosts: dns [BOGUS=return] files\n", ""},
        {"hosts: dns [NOTFOUND=bogus] files\n", ""},
        {"hosts: dns [NOTFOUND=return files\n", ""},
        {"hosts: dns files\npasswd: files [BOGUS=x]\n", ""},
        {"hosts: dns files\nsudoers: files [BOGUS=x]\n", "dns files"},  // not the switch's database
        {"hosts: dns [!NOTFOUND=return] files\n", "dns files"},
        {"hosts: dns [notfound = RETURN ]files\n", "dns! files"},
        {"Hosts: dns\n", "dns! files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(Read(c.content), c.services);
    }
    // Without the file: the same as without the line.
    EXPECT_EQ(net::HostsServices("/nonexistent/nsswitch.conf").size(), 2u);
    EXPECT_EQ(net::HostsServices("/nonexistent/nsswitch.conf")[0].kind, net::NameService::Kind::Dns);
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
    // Without a search list the system takes the domain of the machine's own name.
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    if (std::string(host).find('.') != std::string::npos) GTEST_SKIP() << "the machine's name has a domain: " << host;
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
        // A zone that names no interface is dropped, the server kept, as the system keeps it.
        {"nameserver fe80::1%no-such-if\nnameserver ::1\n", "cam", "fe80::1 ::1 | 1 5000 2 | cam."},
        {"nameserver 1.1.1.1\nnameserver 2.2.2.2\nnameserver 3.3.3.3\nnameserver 4.4.4.4\n", "cam",
         "1.1.1.1 2.2.2.2 3.3.3.3 | 1 5000 2 | cam."},  // three at most
        {"# nameserver 192.0.2.9\n; search x\nnameserver 192.0.2.1 # a comment\n", "cam",
         "192.0.2.1 | 1 5000 2 | cam."},
        // What glibc 2.36's resolver makes of lines written otherwise (res_init, measured with
        // res_ninit): a leading dot goes, lines it cannot use change nothing, a keyword counts
        // only at the line's start with a blank or tab after it, an address is read as
        // inet_aton reads it and taken only without a port or brackets.
        {"search .lan\n", "cam", "127.0.0.1 | 1 5000 2 | cam.lan. cam."},
        {"search lan\nsearch\n", "cam", "127.0.0.1 | 1 5000 2 | cam.lan. cam."},
        {"search lan\ndomain \t\n", "cam", "127.0.0.1 | 1 5000 2 | cam.lan. cam."},
        {"nameserver 192.0.2.1:5353\nnameserver [::1]:53\nnameserver [192.0.2.1]\nnameserver 192.0.2.2\r\n", "cam",
         "127.0.0.1 | 1 5000 2 | cam."},
        {" nameserver 192.0.2.7\nnameserver\v192.0.2.8\n search lan\nsearch\vlan\n", "cam",
         "127.0.0.1 | 1 5000 2 | cam."},
        {"nameserver 10.1\nnameserver 0x7f.0.0.2\nnameserver 010.0.0.1\n", "cam",
         "10.0.0.1 127.0.0.2 8.0.0.1 | 1 5000 2 | cam."},
        {"nameserver\t192.0.2.1", "cam", "192.0.2.1 | 1 5000 2 | cam."},           // the last line without its newline
        {"options ndots:-1 attempts:0\n", "cam", "127.0.0.1 | 15 5000 0 | cam."},  // ndots kept in four bits
        {"options rotatex ndots:3x timeout:-3 attempts:-2\n", "cam", "127.0.0.1 | 3 1000 0 rotate | cam."},
        {"search a . b\n", "cam", "127.0.0.1 | 1 5000 2 | cam.a. cam. cam.b."},         // the root asked in its turn
        {"search a # b\n", "cam", "127.0.0.1 | 1 5000 2 | cam.a. cam.#. cam.b. cam."},  // no comment there
        {"search a ..lan b\n", "cam", "127.0.0.1 | 1 5000 2 | cam.a. cam."},            // "cam..lan" ends the walk
        {"domain a b\n", "cam.x", "127.0.0.1 | 1 5000 2 | cam.x. cam.x.a."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(ReadResolv(c.content, c.name), c.read);
    }
}

/// The addresses the hosts file `content` gives `name`: "192.0.2.1 ::1", in the file's order.
std::string ReadHosts(const std::string& content, const std::string& name) {
    char folder[] = "/tmp/camview-hosts-XXXXXX";
    if (!mkdtemp(folder)) return "mkdtemp failed";
    const std::string path = std::string(folder) + "/hosts";
    std::ofstream(path, std::ios::binary) << content;
    std::string text;
    for (const net::SocketAddress& a : net::HostsFileAddresses(path, name, 80))
        text += (text.empty() ? "" : " ") + a.Numeric();
    std::filesystem::remove_all(folder);
    return text;
}

// As glibc 2.36's files service reads the file (measured with getaddrinfo in a network
// namespace): an address only as inet_pton writes one, every line that names the host.
TEST(NameServices, TheHostsFileIsReadAsTheSystemReadsIt) {
    const struct {
        std::string content;
        const char* name;
        const char* found;
    } cases[] = {
        {"192.0.2.1 cam\n30 cam30\n", "cam30", ""},  // no bytes of the line before
        {"10.1 cam\n", "cam", ""},
        {"192.168.001.023 cam\n", "cam", ""},
        {"fe80::1%lo cam\n", "cam", ""},
        {"  192.0.2.1\tCam  alias # x\n::1 cam\n", "cam", "192.0.2.1 ::1"},
        {"192.0.2.1 other alias\n", "ALIAS", "192.0.2.1"},
        {"192.0.2.1 cam#x\n#192.0.2.2 cam\n", "cam", "192.0.2.1"},
        {"192.0.2.1 cam\n192.0.2.2 cam", "cam", "192.0.2.1 192.0.2.2"},  // the last line without its newline
        // Blanks before a line without its newline: "192.0.2.2 camam", "192.0.2.2 cam m".
        {"192.0.2.1 x\n  192.0.2.2 cam", "cam", ""},
        {"192.0.2.1 x\n  192.0.2.2 cam", "camam", "192.0.2.2"},
        {"192.0.2.1 x\n  192.0.2.2 cam ", "cam", "192.0.2.2"},
        {"192.0.2.1 x\n  192.0.2.2 cam\n", "cam", "192.0.2.2"},
        {"192.0.2.1\n192.0.2.2\vcam\r\n", "cam", "192.0.2.2"},
        {"::ffff:192.0.2.1 cam\n", "cam", "::ffff:192.0.2.1"},
        {"192.0.2.1 cam.\n", "cam", ""},
        {"192.0.2.1 cam\n", "cam.", ""},
        {std::string("192.0.2.1 x\0 cam\n192.0.2.2 cam\n", 31), "cam", "192.0.2.2"},  // nothing after a NUL
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(ReadHosts(c.content, c.name), c.found);
    }
    EXPECT_EQ(ReadHosts("", "cam"), "");
}

}  // namespace
