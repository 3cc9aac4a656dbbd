// Our own reader rather than c-ares's: c-ares 1.18 reads an address with inet_addr's rules and
// leaves bytes of an earlier line in a short one ("30 cam30" gave 30.85.0.0, "10.1 cam"
// 10.1.0.0), where the system passes such lines over. The format is short enough to read here
// as the system does.
#include "platform/net/hosts_file.h"

#include "platform/net/lookup.h"
#include "platform/text.h"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>

namespace net {
namespace {

bool Space(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

/// The fields of `line` between runs of white space.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    for (std::size_t at = 0;;) {
        while (at < line.size() && Space(line[at])) ++at;
        if (at == line.size()) return fields;
        const std::size_t start = at;
        while (at < line.size() && !Space(line[at])) ++at;
        fields.push_back(line.substr(start, at - start));
    }
}

/// The address field `text` with `port`, as inet_pton reads it, IPv6 first.
std::optional<SocketAddress> Address(const std::string& text, int port) {
    if (auto v6 = SocketAddress::Parse(AF_INET6, text, port)) return v6;
    return SocketAddress::Parse(AF_INET, text, port);
}

}  // namespace

std::vector<SocketAddress> HostsFileAddresses(const std::string& path, const std::string& name, int port) {
    std::vector<SocketAddress> found;
    std::ifstream file(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
        // The line as the system's reader holds it: a C string, with its newline when no NUL
        // byte comes first.
        std::string line = text.substr(start, end - start);
        start = end;
        line.resize(std::min(line.find('\0'), line.size()));
        // Its leading white space goes by moving the rest of the line forward without the
        // string's end, so that a line without its newline (the last one, or one cut at a NUL)
        // keeps as many of its last characters again: "  192.0.2.1 cam" is read as
        // "192.0.2.1 camam", which names another host.
        std::size_t blanks = 0;
        while (blanks < line.size() && Space(line[blanks])) ++blanks;
        line = line.substr(blanks) + line.substr(line.size() - blanks);
        line.resize(std::min(line.find_first_of("#\n"), line.size()));
        const std::vector<std::string> fields = Fields(line);
        if (fields.size() < 2) continue;
        const std::optional<SocketAddress> address = Address(fields[0], port);
        if (!address) continue;
        if (std::any_of(fields.begin() + 1, fields.end(), [&](const std::string& f) { return SameNoCase(f, name); }))
            found.push_back(*address);
    }
    return found;
}

Answer LookUpHostsFile(const std::string& path, const std::string& name, int port) {
    Answer answer;
    answer.addresses = HostsFileAddresses(path, name, port);
    answer.outcome = answer.addresses.empty() ? Answer::Outcome::NotFound : Answer::Outcome::Found;
    return answer;
}

}  // namespace net
