// Prints what camview's readers make of one input, for the side-by-side table that
// tests/manual/readers_side_by_side.sh draws with glibc's, getent's and libcurl's readings.
// Only functions that every version of the readers has are called, so the same file builds
// against an older tree for a before-and-after table.
//   name_readers resolv FILE NAME     servers, options and the names asked for NAME
//   name_readers nsswitch FILE        the hosts line's services
//   name_readers hosts NAME           the addresses Resolve finds through "hosts: files"
//                                     (the hosts file is the system's /etc/hosts)
//   name_readers address TEXT         what the address checks, the lookup and the URL make of it
//   name_readers challenge VALUE      the challenges and whether a wrongly hashed answer is stopped
//   name_readers mdns SOCKET NAME     what avahi-daemon's answer at SOCKET gives
#include "platform/exception.h"
#include "platform/http/challenge.h"
#include "platform/http/url.h"
#include "platform/net/address.h"
#include "platform/net/idn.h"
#include "platform/net/lookup.h"
#include "platform/net/name_services.h"
#include "platform/net/resolv_conf.h"
#include "platform/net/resolver.h"

#include <netinet/in.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace {

std::string Addresses(const std::vector<net::SocketAddress>& addresses) {
    std::string text;
    for (const net::SocketAddress& a : addresses) {
        text += (text.empty() ? "" : " ") + a.Numeric();
        if (a.Family() == AF_INET6)
            text += "%" + std::to_string(reinterpret_cast<const sockaddr_in6*>(a.Get())->sin6_scope_id);
    }
    return text.empty() ? "(none)" : text;
}

int Resolv(const std::string& path, const std::string& name) {
    const net::ResolverConfig c = net::ReadResolvConf(path);
    std::cout << "servers:";
    for (const net::NameServerAddress& s : c.servers)
        std::cout << " " << s.address << (s.scope ? "%" + std::to_string(s.scope) : "") << ":" << s.port;
    std::cout << " | ndots " << c.ndots << " timeout " << c.timeoutMs << " ms attempts " << c.attempts
              << (c.rotate ? " rotate" : "") << " | asks:";
    for (const std::string& n : net::Candidates(name, c)) std::cout << " " << n;
    std::cout << "\n";
    return 0;
}

int Nsswitch(const std::string& path) {
    std::cout << "[";
    bool first = true;
    for (const net::NameService& s : net::HostsServices(path)) {
        std::cout << (first ? "" : " ")
                  << (s.kind == net::NameService::Kind::Files ? "files"
                      : s.kind == net::NameService::Kind::Dns ? "dns"
                                                              : "mdns")
                  << (s.notFoundEnds ? " [NOTFOUND=return]" : "");
        first = false;
    }
    std::cout << "]\n";
    return 0;
}

int Hosts(const std::string& name) {
    char folder[] = "/tmp/camview-readers-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string nsswitch = std::string(folder) + "/nsswitch.conf";
    std::ofstream(nsswitch) << "hosts: files\n";
    net::SetNameServiceFiles(nsswitch, "");
    try {
        std::cout << Addresses(net::Resolve(name, 80, platform::Deadline::In(2000), 2000).addresses) << "\n";
    } catch (const Exception& e) {
        std::cout << "error: " << e.Message() << "\n";
    }
    std::remove(nsswitch.c_str());
    rmdir(folder);
    return 0;
}

int Address(const std::string& text) {
    try {
        net::CheckAddressText(text);
        std::cout << "check passes";
    } catch (const Exception& e) {
        std::cout << "refused: " << e.Message() << "\n";
        return 0;
    }
    try {
        std::cout << " | looked up as '" << net::AsciiHostName(text) << "' | URL host '" << http::UrlHost(text)
                  << "'\n";
    } catch (const Exception& e) {
        std::cout << " | then: " << e.Message() << "\n";
    }
    return 0;
}

int Challenge(const std::string& value) {
    const auto offered = http::ParseChallenges({value});
    for (const http::Challenge& c : offered)
        std::cout << c.scheme << (c.algorithm.empty() ? "" : "/" + c.algorithm) << " ";
    std::cout << "| wrongly hashed answer stopped: " << (http::AnsweredWrongly(offered) ? "yes" : "no") << "\n";
    return 0;
}

int Mdns(const std::string& socket, const std::string& name) {
    const net::Answer a = net::LookUpMdns(socket, name, 80, false, true, platform::Deadline::In(2000));
    std::cout << Addresses(a.addresses) << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "resolv" && argc == 4) return Resolv(argv[2], argv[3]);
    if (what == "nsswitch" && argc == 3) return Nsswitch(argv[2]);
    if (what == "hosts" && argc == 3) return Hosts(argv[2]);
    if (what == "address" && argc == 3) return Address(argv[2]);
    if (what == "challenge" && argc == 3) return Challenge(argv[2]);
    if (what == "mdns" && argc == 4) return Mdns(argv[2], argv[3]);
    std::fprintf(stderr, "usage: see the comment at the top of name_readers.cpp\n");
    return 2;
}
