// What the fuzz targets of the name readers do with one input: resolv.conf, nsswitch.conf, the
// hosts file, the address text and the WWW-Authenticate challenges. Each keeps the promises its
// reader makes; where glibc reads the same bytes in this process (GlibcSide entered), the
// reader must also read them as glibc does.
#pragma once

#include "tests/fuzz/fuzz_inputs.h"

#include "platform/http/challenge.h"
#include "platform/net/address.h"
#include "platform/net/hosts_file.h"
#include "platform/net/idn.h"
#include "platform/net/name_services.h"
#include "platform/net/resolv_conf.h"
#include "platform/text.h"

#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>
#include <tuple>
#include <vector>

namespace fuzz {

/// glibc's own readers, pointed at files the target writes: the process enters a mount and a
/// network namespace of its own, with an empty /etc of its own, so glibc reads what the target
/// writes there and nothing it asks leaves the process's network. Needs root.
class GlibcSide {
public:
    /// Enters the namespaces once; false (with the reason on stderr) when it cannot.
    static bool Enter() {
        // The system's host.conf stays: its "multi on" (Debian's) has getaddrinfo take every
        // line of the hosts file that names the host, not only the first.
        std::ifstream hostConf("/etc/host.conf", std::ios::binary);
        const std::string hostConfText((std::istreambuf_iterator<char>(hostConf)), std::istreambuf_iterator<char>());
        if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/etc", "tmpfs", 0, "size=64m") != 0) {
            std::perror("fuzz: glibc's side is not compared");
            return false;
        }
        unsetenv("LOCALDOMAIN");
        unsetenv("RES_OPTIONS");
        Put("host.conf", hostConfText);
        Active() = true;
        return true;
    }
    static bool& Active() {
        static bool active = false;
        return active;
    }
    /// Writes `content` as /etc/`name`, a new file each time, so that glibc sees it has changed.
    static void Put(const std::string& name, const std::string& content) {
        const std::string path = "/etc/" + name, temporary = path + ".new";
        std::ofstream(temporary, std::ios::binary | std::ios::trunc) << content;
        if (std::rename(temporary.c_str(), path.c_str()) != 0) Broken("cannot write", path);
    }
};

namespace detail {

/// An address's bytes, for comparing addresses however they are written.
inline std::string AddressBytes(const std::string& text) {
    unsigned char bytes[sizeof(in6_addr)] = {};
    if (inet_pton(AF_INET, text.c_str(), bytes) == 1) return std::string(reinterpret_cast<char*>(bytes), 4);
    if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) return std::string(reinterpret_cast<char*>(bytes), 16);
    return "?" + text;
}

}  // namespace detail

/// resolv.conf: read without harm; with glibc's side, as res_ninit reads it.
inline void FuzzResolvConf(const std::uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    const bool glibc = GlibcSide::Active();
    const std::string path = glibc ? "/etc/resolv.conf" : "/tmp/camview-fuzz-resolv.conf";
    if (glibc) GlibcSide::Put("resolv.conf", content);
    else std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    const net::ResolverConfig ours = net::ReadResolvConf(path);
    if (ours.servers.empty() || ours.servers.size() > 3) Broken("name servers:", std::to_string(ours.servers.size()));
    if (ours.ndots < 0 || ours.ndots > 15 || ours.attempts < 0 || ours.attempts > 5 || ours.timeoutMs < 1000 ||
        ours.timeoutMs > 30000)
        Broken("an option out of its range");
    for (const std::string& name : {std::string("cam"), std::string("cam.example"), std::string("cam.")}) {
        for (const std::string& candidate : net::Candidates(name, ours))
            if (candidate.empty() || candidate.back() != '.') Broken("a name asked without its dot:", candidate);
    }
    if (!glibc) return;
    // The state keeps the first six search domains that fit in 256 bytes (the lookups use them
    // all); glibc 2.36 fails an assertion of its own (update_from_conf: resolv_conf_matches)
    // when they do not fit: no comparison then.
    std::size_t bytes = 0;
    for (const std::string& domain : ours.search) bytes += domain.size() + 1;
    if (bytes > 256) return;

    struct __res_state state {};
    if (res_ninit(&state) != 0) Broken("res_ninit failed on", content);
    std::string theirs, mine;
    for (int i = 0; i < state.nscount; ++i) {
        char text[INET6_ADDRSTRLEN] = "";
        unsigned scope = 0;
        if (state.nsaddr_list[i].sin_family == AF_INET) {
            inet_ntop(AF_INET, &state.nsaddr_list[i].sin_addr, text, sizeof text);
        } else if (const sockaddr_in6* v6 = state._u._ext.nsaddrs[i]) {
            inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
            scope = v6->sin6_scope_id;
        }
        theirs += detail::AddressBytes(text) + "%" + std::to_string(scope) + " ";
    }
    for (const net::NameServerAddress& s : ours.servers)
        mine += detail::AddressBytes(s.address) + "%" + std::to_string(s.scope) + " ";
    const auto options = [](int ndots, int timeoutMs, int attempts, bool rotate) {
        return " ndots " + std::to_string(ndots) + " timeout " + std::to_string(timeoutMs) + " attempts " +
               std::to_string(attempts) + (rotate ? " rotate" : "");
    };
    theirs += options(int(state.ndots), 1000 * std::max(1, std::min(state.retrans, 30)),
                      std::max(0, std::min(state.retry, 5)), (state.options & RES_ROTATE) != 0);
    mine += options(ours.ndots, ours.timeoutMs, ours.attempts, ours.rotate);
    for (int i = 0; i < MAXDNSRCH && state.dnsrch[i]; ++i) {
        theirs += std::string(" [") + state.dnsrch[i] + "]";
        if (std::size_t(i) < ours.search.size()) mine += " [" + ours.search[std::size_t(i)] + "]";
    }
    std::size_t count = 0;
    while (count < MAXDNSRCH && state.dnsrch[count]) ++count;
    theirs += " (" + std::to_string(count) + ")";
    mine += " (" + std::to_string(std::min<std::size_t>(ours.search.size(), MAXDNSRCH)) + ")";
    res_nclose(&state);
    if (theirs != mine) Broken("glibc reads otherwise:", theirs + " | ours:" + mine);
}

/// The hosts line of nsswitch.conf: read without harm, and the list it gives written out as a
/// hosts line reads back the same.
inline void FuzzNsswitch(const std::uint8_t* data, std::size_t size) {
    const std::string path = "/tmp/camview-fuzz-nsswitch-" + std::to_string(getpid()) + ".conf";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    const auto text = [](const std::vector<net::NameService>& services) {
        std::string line;
        for (const net::NameService& s : services) {
            line += s.kind == net::NameService::Kind::Files ? "files"
                    : s.kind == net::NameService::Kind::Dns ? "dns"
                    : s.ipv4 && s.ipv6                      ? "mdns"
                    : s.ipv4                                ? "mdns4"
                                                            : "mdns6";
            if (s.kind == net::NameService::Kind::Mdns && s.minimal) line += "_minimal";
            line += s.notFoundEnds ? " [NOTFOUND=return] " : " ";
        }
        return line;
    };
    const std::vector<net::NameService> services = net::HostsServices(path);
    const std::string line = text(services);
    std::ofstream(path, std::ios::trunc) << "hosts: " << line << "\n";
    const std::vector<net::NameService> again = net::HostsServices(path);
    std::remove(path.c_str());
    // An empty list written out is a hosts line without services, which is read as empty too.
    if (text(again) != line) Broken("the services read back otherwise:", line + " | " + text(again));
}

/// The hosts file: read without harm; with glibc's side, every address getaddrinfo gives a name
/// through the files service, and no other. The input's first line is the name.
inline void FuzzHostsFile(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    if (newline == std::string::npos) return;
    const std::string name = input.substr(0, newline), content = input.substr(newline + 1);
    const bool glibc = GlibcSide::Active();
    const std::string path = glibc ? "/etc/hosts" : "/tmp/camview-fuzz-hosts";
    if (glibc) GlibcSide::Put("hosts", content);
    else std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    std::set<std::tuple<int, std::string>> mine, theirs;
    for (const net::SocketAddress& a : net::HostsFileAddresses(path, name, 80)) {
        if (a.Family() != AF_INET && a.Family() != AF_INET6) Broken("an address of another family");
        mine.insert({a.Family(), a.Numeric()});
    }
    // getaddrinfo takes an address itself without asking any service, and a name holding a NUL
    // byte is another name for it.
    unsigned char bytes[sizeof(in6_addr)];
    in_addr v4{};
    // "*" is no name for getaddrinfo either, but any address.
    if (!glibc || name.empty() || name == "*" || name.find('\0') != std::string::npos || inet_aton(name.c_str(), &v4) ||
        inet_pton(AF_INET6, name.substr(0, name.find('%')).c_str(), bytes) == 1)
        return;
    static const bool switched = (GlibcSide::Put("nsswitch.conf", "hosts: files\n"), true);
    (void)switched;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int status = getaddrinfo(name.c_str(), "80", &hints, &found);
    if (status == EAI_MEMORY || status == EAI_SYSTEM || status == EAI_AGAIN) return;
    for (const addrinfo* a = found; a; a = a->ai_next)
        theirs.insert({a->ai_family, net::SocketAddress::From(a->ai_addr, a->ai_addrlen).Numeric()});
    if (found) freeaddrinfo(found);
    if (mine != theirs) {
        std::string text;
        for (const auto& [family, address] : theirs) text += address + " ";
        text += "| ours: ";
        for (const auto& [family, address] : mine) text += address + " ";
        Broken("glibc finds otherwise:", text);
    }
}

/// The camera address as typed: one the checks pass is, in the ASCII form it is looked up and
/// sent in, free of what they refuse, and libcurl reads it from the snapshot URL as the host
/// the client checked.
inline void FuzzAddressText(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        net::CheckAddressText(text);
    } catch (const Exception& error) {
        if (error.Message().empty()) Broken("an error without a message");
        return;
    }
    if (text.empty()) return;
    std::string ascii;
    try {
        ascii = net::AsciiHostName(text);
        net::CheckAsciiAddress(ascii, text);
    } catch (const Exception& error) {
        Broken("an address the checks passed is refused later:", error.Message());
    }
    if (ascii.find_first_of("/?#@ ") != std::string::npos || detail::HasControl(ascii))
        Broken("a delimiter or blank in what is looked up:", ascii);
    const std::string url = "http://" + text + "/cgi-bin/viewer/video.jpg";
    http::Url parsed;
    try {
        parsed = http::ParseUrl(url, true);
    } catch (const Exception&) {
        return;  // refused as a URL: nothing is sent
    }
    if (parsed.host != net::BareHost(text)) Broken("the URL's host is not the address typed:", url);
    detail::FuzzUrl(url, true);
}

/// WWW-Authenticate values, one a line: read without harm, a message without line breaks or
/// control characters, and the check that stops a wrongly hashed answer agreeing with the
/// algorithm the first Digest challenge is read with.
inline void FuzzChallenges(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> values;
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        values.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    const std::vector<http::Challenge> offered = http::ParseChallenges(values);
    for (const http::Challenge& c : offered) {
        if (c.scheme.empty()) Broken("a challenge without a scheme");
        if (!c.algorithm.empty() && !SameNoCase(c.scheme, "Digest")) Broken("an algorithm for", c.scheme);
    }
    for (const char* user : {"admin", "ad:min"}) {
        const std::string reason = http::UnansweredReason(offered, user);
        if (reason.empty() || detail::HasControl(reason)) Broken("a reason with control characters:", reason);
    }
    const http::Challenge* digest = nullptr;
    for (const http::Challenge& c : offered)
        if (!digest && SameNoCase(c.scheme, "Digest")) digest = &c;
    const bool sha512256 =
        digest && (SameNoCase(digest->algorithm, "SHA-512-256") || SameNoCase(digest->algorithm, "SHA-512-256-sess"));
    const bool hashesIt = curl_version_info(CURLVERSION_NOW)->version_num >= 0x080800;
    if (http::AnsweredWrongly(offered) != (sha512256 && !hashesIt)) Broken("the wrong-hash check disagrees");
}

}  // namespace fuzz
