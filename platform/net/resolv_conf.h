// resolv.conf as the system's resolver reads it (resolv.conf(5)): the name servers, the search
// list and the options that say how long each question is waited for and how often it is asked.
#pragma once

#include <string>
#include <vector>

namespace net {

struct NameServerAddress {
    std::string address;  // numeric, without brackets or zone: "192.0.2.1", "fe80::1"
    unsigned scope = 0;   // the interface of a link-local IPv6 address ("fe80::1%eth0"), 0: none
    int port = 53;
};

struct ResolverConfig {
    std::vector<NameServerAddress> servers;  // at most three, as the system asks no more
    std::vector<std::string> search;         // the last "search" or "domain" line's domains
    int ndots = 1;
    int timeoutMs = 5000;  // for one question to one name server
    int attempts = 2;      // rounds over all the name servers; 0: none is asked at all
    bool rotate = false;   // spread the questions over the name servers
};

/// The configuration in the resolv.conf at `path`, read as glibc's resolver reads it, lines it
/// ignores included ("search" with no domain, "nameserver 192.0.2.1:5353", " nameserver ...");
/// LOCALDOMAIN and RES_OPTIONS in the environment override it as they do for the system.
/// Without the file, the system's defaults: the name server on 127.0.0.1, and the domain of
/// the machine's own name as the search list.
ResolverConfig ReadResolvConf(const std::string& path);

/// One name server as "nameserver" lines write it ("192.0.2.1", "fe80::1%eth0") or, with a
/// port, as tests give it ("127.0.0.1:5353", "[fe80::1%lo]:5353"); false when it is none.
bool ParseNameServer(const std::string& text, NameServerAddress& server);

/// The names asked for `name`, in turn, as the system's resolver walks them: with a trailing dot
/// the name alone; with at least `ndots` dots the name itself first, then it under each search
/// domain; with fewer, under each search domain first, the name itself last (unless the root,
/// ".", is in the list, where it is asked in the list's order). A domain's leading dot goes
/// (".lan" is "lan"); a domain that makes a name no question can carry ends the list there.
/// Each ends in a dot, so that nothing is appended to it again.
std::vector<std::string> Candidates(const std::string& name, const ResolverConfig& config);

}  // namespace net
