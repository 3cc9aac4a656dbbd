#include "platform/net/name_services.h"

#include "platform/text.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <iterator>
#include <string_view>

namespace net {
namespace {

/// The databases the name service switch knows: a line for any other is passed over, a line
/// for one of these must parse or the whole file is refused.
constexpr const char* kDatabases[] = {"aliases",  "ethers", "group",     "gshadow",   "hosts", "initgroups", "netgroup",
                                      "networks", "passwd", "protocols", "publickey", "rpc",   "services",   "shadow"};

bool Space(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

/// The status ("NOTFOUND") of a bracketed action, by its length and without regard to case,
/// as the switch compares it; -1 for none it knows.
int Status(std::string_view word) {
    const char* names[] = {"SUCCESS", "NOTFOUND", "UNAVAIL", "TRYAGAIN"};
    for (int i = 0; i < 4; ++i)
        if (SameNoCase(word, names[i])) return i;
    return -1;
}

enum class Action { Return, Continue, Merge };

std::optional<Action> ParseAction(std::string_view word) {
    if (SameNoCase(word, "RETURN")) return Action::Return;
    if (SameNoCase(word, "CONTINUE")) return Action::Continue;
    if (SameNoCase(word, "MERGE")) return Action::Merge;
    return std::nullopt;
}

bool ParseService(const std::string& name, NameService& service) {
    if (name == "files") service.kind = NameService::Kind::Files;
    else if (name == "dns") service.kind = NameService::Kind::Dns;
    else if (name == "mdns" || name == "mdns_minimal") service.kind = NameService::Kind::Mdns;
    else if (name == "mdns4" || name == "mdns4_minimal") service = {NameService::Kind::Mdns, true, false};
    else if (name == "mdns6" || name == "mdns6_minimal") service = {NameService::Kind::Mdns, false, true};
    else return false;
    service.minimal = name.size() > 8 && name.compare(name.size() - 8, 8, "_minimal") == 0;
    return true;
}

/// The service list `line` gives from `at` on ("files mdns4_minimal [NOTFOUND=return] dns"), as
/// the switch parses it: a service name runs to a blank or '['; each may be followed by one
/// bracketed list of "STATUS=action" items. The list ends at an action list where a service
/// name should be ("[NOTFOUND=return] files" is empty; a second list in a row ends it there).
/// Nothing when an item is not one the switch knows ("[BOGUS=return]"), which makes it refuse
/// the whole file.
std::optional<std::vector<NameService>> ParseServices(const std::string& line, std::size_t at) {
    std::vector<NameService> services;
    for (;;) {
        while (at < line.size() && Space(line[at])) ++at;
        std::size_t end = at;
        while (end < line.size() && !Space(line[end]) && line[end] != '[') ++end;
        if (end == at) return services;  // the line's end, or a '[' without a service
        NameService service{NameService::Kind::Files};
        const bool ours = ParseService(line.substr(at, end - at), service);
        // A service's actions for NOTFOUND, UNAVAIL and TRYAGAIN: continue unless it says otherwise.
        Action actions[4] = {Action::Return, Action::Continue, Action::Continue, Action::Continue};
        at = end;
        while (at < line.size() && Space(line[at])) ++at;
        if (at < line.size() && line[at] == '[') {
            do ++at;
            while (at < line.size() && Space(line[at]));
            do {
                const bool negated = at < line.size() && line[at] == '!';
                if (negated) ++at;
                std::size_t from = at;
                while (at < line.size() && !Space(line[at]) && line[at] != '=' && line[at] != ']') ++at;
                const int status = Status(std::string_view(line).substr(from, at - from));
                if (status < 0) return std::nullopt;
                while (at < line.size() && Space(line[at])) ++at;
                if (at == line.size() || line[at] != '=') return std::nullopt;
                do ++at;
                while (at < line.size() && Space(line[at]));
                from = at;
                while (at < line.size() && !Space(line[at]) && line[at] != '=' && line[at] != ']') ++at;
                const std::optional<Action> action = ParseAction(std::string_view(line).substr(from, at - from));
                if (!action) return std::nullopt;
                if (negated) {
                    // "!STATUS=action": the action for every status but STATUS.
                    const Action kept = actions[status];
                    for (Action& a : actions) a = *action;
                    actions[status] = kept;
                } else {
                    actions[status] = *action;
                }
                while (at < line.size() && Space(line[at])) ++at;
            } while (at < line.size() && line[at] != ']');
            if (at == line.size()) return std::nullopt;  // an unclosed list: its next item is empty
            ++at;
        }
        service.notFoundEnds = actions[1] == Action::Return;
        if (ours) services.push_back(service);
    }
}

}  // namespace

std::vector<NameService> HostsServices(const std::string& path) {
    // Read as glibc's name service switch reads it, lines it passes over included: only lines
    // ended by a newline count (a last line without one is not read), a line's blanks and
    // colons after the database's name may be any mix ("hosts dns" counts), a '#' starts no
    // comment but a service name of its own (no such service exists, so it is passed over).
    // The last hosts line counts; a line of a known database that does not parse makes the
    // switch refuse the whole file, and then no service at all is asked.
    std::optional<std::vector<NameService>> found;
    std::ifstream file(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (std::size_t start = 0, newline; (newline = text.find('\n', start)) != std::string::npos; start = newline + 1) {
        // With its newline, which separates like any blank: "hosts" alone on a line names no
        // service; cut at a NUL byte, after which the switch reads nothing.
        std::string line = text.substr(start, newline + 1 - start);
        line.resize(std::min(line.find('\0'), line.size()));
        std::size_t at = 0;
        while (at < line.size() && Space(line[at])) ++at;
        const std::size_t name = at;
        while (at < line.size() && !Space(line[at]) && line[at] != ':') ++at;
        if (at == line.size() || at == name) continue;
        const std::string database = line.substr(name, at - name);
        while (at < line.size() && (Space(line[at]) || line[at] == ':')) ++at;
        if (std::find(std::begin(kDatabases), std::end(kDatabases), database) == std::end(kDatabases)) continue;
        std::optional<std::vector<NameService>> services = ParseServices(line, at);
        if (!services) return {};
        if (database == "hosts") found = std::move(services);
    }
    if (found) return *found;
    // The switch's own default: "dns [!UNAVAIL=return] files".
    NameService dns{NameService::Kind::Dns};
    dns.notFoundEnds = true;
    return {dns, {NameService::Kind::Files}};
}

}  // namespace net
