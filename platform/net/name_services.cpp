#include "platform/net/name_services.h"

#include "platform/text.h"

#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>

namespace net {
namespace {

/// Whether the bracketed action list `items` ("NOTFOUND=return", "!UNAVAIL=return", ...) ends
/// the lookup when the service before it says the name does not exist.
bool NotFoundEnds(const std::vector<std::string>& items) {
    bool ends = false;
    for (const std::string& item : items) {
        const std::size_t equals = item.find('=');
        if (equals == std::string::npos) continue;
        const bool negated = item[0] == '!';
        const std::string status = item.substr(negated ? 1 : 0, equals - (negated ? 1 : 0));
        const bool returns = SameNoCase(std::string_view(item).substr(equals + 1), "return");
        // "!STATUS=action" applies the action to every status but STATUS.
        if (SameNoCase(status, "NOTFOUND") != negated) ends = returns;
    }
    return ends;
}

bool Blank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

/// The items of the bracketed action list that starts at `at` ("[NOTFOUND=return]"); leaves
/// `at` after its ']'. "NOTFOUND = return" is one item, as for the system: blanks around '='
/// go.
std::vector<std::string> ActionItems(const std::string& line, std::size_t& at) {
    const std::size_t close = line.find(']', at);
    std::string actions;
    for (const char c : line.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1)) {
        if (c == '=')
            while (!actions.empty() && Blank(actions.back())) actions.pop_back();
        else if (Blank(c) && !actions.empty() && actions.back() == '=') continue;
        actions += c;
    }
    at = close == std::string::npos ? line.size() : close + 1;
    std::istringstream list(actions);
    std::vector<std::string> items;
    for (std::string item; list >> item;) items.push_back(item);
    return items;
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

}  // namespace

std::vector<NameService> HostsServices(const std::string& path) {
    // Any blank separates, a CR of a CR LF line end too, and the last hosts line counts: so the
    // system's own name service switch reads the file.
    std::optional<std::vector<NameService>> found;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        line = line.substr(0, line.find('#'));
        const std::size_t colon = line.find(':');
        std::istringstream database(line.substr(0, colon));
        std::string name;
        if (colon == std::string::npos || !(database >> name) || name != "hosts") continue;

        // "files mdns4_minimal [NOTFOUND=return] dns": service names, each maybe followed by a
        // bracketed list of actions.
        std::vector<NameService> services;
        bool lastKept = false;  // whether the service an action list follows is one of ours
        std::size_t i = colon + 1;
        while (i < line.size()) {
            if (Blank(line[i])) {
                ++i;
            } else if (line[i] == '[') {
                const std::vector<std::string> items = ActionItems(line, i);
                if (lastKept) services.back().notFoundEnds = NotFoundEnds(items);
            } else {
                std::size_t end = i;
                while (end < line.size() && !Blank(line[end]) && line[end] != '[') ++end;
                NameService service{NameService::Kind::Files};
                lastKept = ParseService(line.substr(i, end - i), service);
                if (lastKept) services.push_back(service);
                i = end;
            }
        }
        found = std::move(services);
    }
    if (found) return *found;
    return {{NameService::Kind::Files}, {NameService::Kind::Dns}};
}

}  // namespace net
