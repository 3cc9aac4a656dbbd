#include "platform/net/resolv_conf.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace net {
namespace {

constexpr std::size_t kMaxServers = 3;  // MAXNS
constexpr int kMaxNdots = 15, kMaxTimeout = 30, kMaxAttempts = 5;

bool Blank(char c) {
    return c == ' ' || c == '\t';
}

/// Whether `line` starts with `keyword` and a blank or tab right after it: " search" or
/// "search\vlan" is no "search" line for the system either.
bool Keyword(const std::string& line, const char* keyword) {
    const std::size_t n = std::strlen(keyword);
    return line.compare(0, n, keyword) == 0 && line.size() > n && Blank(line[n]);
}

/// `text` from `at` on, after any blanks and tabs.
std::size_t SkipBlanks(const std::string& text, std::size_t at) {
    while (at < text.size() && Blank(text[at])) ++at;
    return at;
}

/// The words of `text` between blanks and tabs, as the search list takes them; the first word
/// even when empty.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words(1);
    bool inWord = true;
    for (const char c : text) {
        if (Blank(c)) {
            inWord = false;
        } else {
            if (!inWord) words.emplace_back();
            inWord = true;
            words.back() += c;
        }
    }
    return words;
}

/// atoi as the C library does it: leading white space and a sign taken, digits up to the first
/// other character, a value beyond long's range saturated and then cut to int.
int Number(const char* text) {
    return int(std::strtol(text, nullptr, 10));
}

/// An "options" line's (or RES_OPTIONS') options, each word matched by its start ("rotatex"
/// sets rotate; "ndots:3x" is 3).
void SetOptions(ResolverConfig& config, const char* cp) {
    while (*cp) {
        while (Blank(*cp)) ++cp;
        if (std::strncmp(cp, "ndots:", 6) == 0) {
            // Kept in four bits: -1 is 15.
            const int i = Number(cp + 6);
            config.ndots = i <= kMaxNdots ? int(unsigned(i) & 15u) : kMaxNdots;
        } else if (std::strncmp(cp, "timeout:", 8) == 0) {
            // A time-out of 0 or less is one second, as it is for each question the system sends.
            config.timeoutMs = 1000 * std::max(1, std::min(Number(cp + 8), kMaxTimeout));
        } else if (std::strncmp(cp, "attempts:", 9) == 0) {
            config.attempts = std::max(0, std::min(Number(cp + 9), kMaxAttempts));
        } else if (std::strncmp(cp, "rotate", 6) == 0) {
            config.rotate = true;
        }
        while (*cp && !Blank(*cp)) ++cp;
    }
}

/// An IPv4 address as inet_aton reads it ("10.1" is 10.0.0.1, "0x7f.1" 127.0.0.1), with
/// nothing after it.
bool Ipv4Exact(const std::string& text, in_addr& address) {
    if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; })) return false;
    return inet_aton(text.c_str(), &address) != 0;
}

/// The interface a zone names, as the system takes it for a name server: for a link-local
/// address an interface's name, for any address a number; 0 when it names none.
unsigned ZoneIndex(const in6_addr& address, const std::string& zone) {
    if (IN6_IS_ADDR_LINKLOCAL(&address) || IN6_IS_ADDR_MC_NODELOCAL(&address) || IN6_IS_ADDR_MC_LINKLOCAL(&address)) {
        if (const unsigned index = if_nametoindex(zone.c_str())) return index;
    }
    if (zone.empty() || !std::all_of(zone.begin(), zone.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        return 0;
    errno = 0;
    const unsigned long number = std::strtoul(zone.c_str(), nullptr, 10);
    return errno == 0 && number <= UINT_MAX ? unsigned(number) : 0;
}

/// A "nameserver" line's address (`text`, the line after the keyword): an IPv4 address as
/// inet_aton reads it, or an IPv6 address with an optional zone; a zone that names no
/// interface is dropped, as the system drops it. False for anything else ("192.0.2.1:5353",
/// "[::1]"), which the system passes over.
bool ReadNameServer(const std::string& text, NameServerAddress& server) {
    std::string word = text.substr(SkipBlanks(text, 0));
    word.resize(std::min(word.find_first_of(" \t"), word.size()));
    in_addr ipv4{};
    if (!word.empty() && Ipv4Exact(word, ipv4)) {
        char numeric[INET_ADDRSTRLEN];
        server = {inet_ntop(AF_INET, &ipv4, numeric, sizeof numeric), 0, 53};
        return true;
    }
    const std::size_t percent = word.find('%');
    const std::string address = word.substr(0, percent);
    in6_addr ipv6{};
    if (address.empty() || inet_pton(AF_INET6, address.c_str(), &ipv6) != 1) return false;
    server = {address, 0, 53};
    if (percent != std::string::npos) server.scope = ZoneIndex(ipv6, word.substr(percent + 1));
    return true;
}

/// The domain of the machine's own name ("lan" for "host.lan"): the search list when
/// resolv.conf gives none.
std::vector<std::string> HostnameDomain() {
    char name[256] = "";
    if (gethostname(name, sizeof name - 1) != 0) return {};
    const char* dot = std::strchr(name, '.');
    if (!dot) return {};
    return {dot + 1};
}

/// Whether a name server can be asked for `name`: labels of 1 to 63 bytes, 253 bytes in all
/// (a root's dot aside).
bool Askable(std::string name) {
    if (!name.empty() && name.back() == '.') name.pop_back();
    if (name.empty() || name.size() > 253) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = std::min(name.find('.', start), name.size());
        if (dot == start || dot - start > 63) return false;
        if (dot == name.size()) return true;
        start = dot + 1;
    }
}

}  // namespace

bool ParseNameServer(const std::string& text, NameServerAddress& server) {
    std::string address = text, zone;
    int port = 53;
    if (!address.empty() && address.front() == '[') {
        const std::size_t close = address.find(']');
        if (close == std::string::npos) return false;
        const std::string after = address.substr(close + 1);
        if (!after.empty() && (after[0] != ':' || (port = std::atoi(after.c_str() + 1)) <= 0 || port > 65535))
            return false;
        address = address.substr(1, close - 1);
    } else if (std::count(address.begin(), address.end(), ':') == 1) {
        const std::size_t colon = address.find(':');
        if ((port = std::atoi(address.c_str() + colon + 1)) <= 0 || port > 65535) return false;
        address.resize(colon);
    }
    const std::size_t percent = address.find('%');
    if (percent != std::string::npos) {
        zone = address.substr(percent + 1);
        address.resize(percent);
    }
    unsigned char bytes[sizeof(in6_addr)];
    const bool ipv4 = inet_pton(AF_INET, address.c_str(), bytes) == 1;
    if (!ipv4 && inet_pton(AF_INET6, address.c_str(), bytes) != 1) return false;
    server = {address, 0, port};
    if (!zone.empty()) {
        if (ipv4) return false;
        // A zone by name ("eth0") or number ("2"), as the system takes it.
        server.scope = if_nametoindex(zone.c_str());
        if (server.scope == 0 &&
            std::all_of(zone.begin(), zone.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
            server.scope = unsigned(std::atoi(zone.c_str()));
        if (server.scope == 0) return false;
    }
    return true;
}

ResolverConfig ReadResolvConf(const std::string& path) {
    // Read line by line as the system's resolver reads it: a keyword counts only at the line's
    // start with a blank or tab after it, a line starting with '#' or ';' is a comment, anything
    // after a NUL byte is not seen, and a line the resolver cannot use changes nothing.
    ResolverConfig config;
    bool searchSet = false;
    const char* localDomain = std::getenv("LOCALDOMAIN");  // overrides the file's search list
    if (localDomain) {
        std::string text = localDomain;
        text.resize(std::min(text.find('\n'), text.size()));
        config.search = Words(text);
        searchSet = true;
    }
    std::ifstream file(path, std::ios::binary);
    for (std::string line; std::getline(file, line);) {
        line.resize(std::min(line.find('\0'), line.size()));
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (Keyword(line, "domain") || Keyword(line, "search")) {
            const bool search = line[0] == 's';
            const std::size_t from = SkipBlanks(line, 6);
            if (localDomain || from == line.size()) continue;
            std::vector<std::string> words = Words(line.substr(from));
            if (!search) words.resize(1);  // "domain" names one domain
            config.search = std::move(words);
            searchSet = true;
        } else if (Keyword(line, "nameserver")) {
            NameServerAddress server;
            if (ReadNameServer(line.substr(10), server) && config.servers.size() < kMaxServers)
                config.servers.push_back(server);
        } else if (Keyword(line, "options")) {
            SetOptions(config, line.c_str() + 7);
        }
    }
    if (config.servers.empty()) config.servers.push_back({"127.0.0.1", 0, 53});
    if (!searchSet) config.search = HostnameDomain();
    if (const char* options = std::getenv("RES_OPTIONS")) SetOptions(config, options);
    return config;
}

std::vector<std::string> Candidates(const std::string& name, const ResolverConfig& config) {
    if (name.empty()) return {};
    const bool rooted = name.back() == '.';
    const std::string asIs = rooted ? name : name + ".";
    const auto dots = std::count(name.begin(), name.end(), '.');
    std::vector<std::string> names;
    bool askedAsIs = false, rootListed = false;
    if (dots >= config.ndots || rooted) {
        names.push_back(asIs);
        askedAsIs = true;
        if (rooted) return names;
    }
    for (const std::string& listed : config.search) {
        // One leading dot goes: ".lan" is lan, and "." (or an empty domain) the root, where the
        // name is asked as it is.
        const std::string domain = !listed.empty() && listed[0] == '.' ? listed.substr(1) : listed;
        if (domain.empty()) {
            names.push_back(asIs);
            rootListed = true;
            continue;
        }
        std::string candidate = name + "." + domain;
        // A name no question can carry ("cam..lan") ends the walk of the list, as it ends the
        // system's.
        if (!Askable(candidate)) break;
        if (candidate.back() != '.') candidate += '.';
        names.push_back(candidate);
    }
    if (!askedAsIs && !rootListed) names.push_back(asIs);
    return names;
}

}  // namespace net
