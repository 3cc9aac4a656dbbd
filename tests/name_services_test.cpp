// The hosts line of nsswitch.conf as the resolver reads it: which services, in which order, for
// which families, and whether "not found" ends the lookup.
#include "platform/net/name_services.h"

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
        case net::NameService::Kind::Files: text += "files"; break;
        case net::NameService::Kind::Dns: text += "dns"; break;
        case net::NameService::Kind::Mdns: text += s.ipv4 && s.ipv6 ? "mdns" : s.ipv4 ? "mdns4" : "mdns6"; break;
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
        {"hosts: files mdns4_minimal [NOTFOUND=return] dns\n", "files mdns4! dns"},           // Debian with nss-mdns
        {"passwd: files\nhosts:          files dns\nnetworks: files\n", "files dns"},          // Debian without
        {"hosts: files mdns_minimal [NOTFOUND=return] dns myhostname mymachines\n", "files mdns! dns"},
        {"hosts: files mdns6 dns\n", "files mdns6 dns"},
        {"hosts: files myhostname resolve [!UNAVAIL=return] dns\n", "files dns"},              // systemd-resolved
        {"hosts: files mdns4_minimal [!UNAVAIL=return] dns\n", "files mdns4! dns"},            // "not found" returns too
        {"hosts: files mdns4_minimal [NOTFOUND=continue] dns\n", "files mdns4 dns"},
        {"hosts: files mdns4_minimal [ NOTFOUND=return UNAVAIL=continue ] dns\n", "files mdns4! dns"},
        {"hosts:files mdns4_minimal[NOTFOUND=return]dns\n", "files mdns4! dns"},               // no blanks needed
        {"hosts: files mdns4_minimal [NOTFOUND = return] dns\n", "files mdns4! dns"},         // blanks around '='
        {"hosts: dns\n", "dns"},                                                              // no hosts file
        {"hosts: dns files # a comment mdns4\n", "dns files"},
        {"# hosts: mdns4\nhosts: files\thosts dns\n", "files dns"},
        {"hosts: ldap [NOTFOUND=return] files\n", "files"},                                   // not ours: its action neither
        {"hosts: files mdns4_minimal [NOTFOUND=return] dns\r\n", "files mdns4! dns"},         // written with CR LF
        {"hosts:\vfiles\fdns \r\n", "files dns"},                                              // any blank
        {"hosts: files\nhosts: files mdns4_minimal [NOTFOUND=return] dns\n", "files mdns4! dns"},  // the last one counts
        {"passwd: files\n", "files dns"},                                                      // no hosts line
        {"", "files dns"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(Read(c.content), c.services);
    }
    // Without the file: the same as without the line.
    EXPECT_EQ(net::HostsServices("/nonexistent/nsswitch.conf").size(), 2u);
}

}  // namespace
