#include "platform/net/resolv_conf.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace net {
namespace {

constexpr std::size_t kMaxServers = 3;  // MAXNS

/// The number in "name:n" options, clamped as the system clamps it.
int OptionValue(const std::string& option, std::size_t colon, int most) {
    return std::clamp(std::atoi(option.c_str() + colon + 1), 0, most);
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
    ResolverConfig config;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && (line[0] == '#' || line[0] == ';')) continue;
        std::istringstream words(line);
        std::string keyword;
        if (!(words >> keyword)) continue;
        if (keyword == "nameserver") {
            std::string text;
            NameServerAddress server;
            if (words >> text && config.servers.size() < kMaxServers && ParseNameServer(text, server))
                config.servers.push_back(server);
        } else if (keyword == "domain" || keyword == "search") {
            // The last of the two lines counts; "domain" names one domain.
            config.search.clear();
            for (std::string domain; words >> domain;) {
                if (domain[0] == '#' || domain[0] == ';') break;
                config.search.push_back(domain);
                if (keyword == "domain") break;
            }
        } else if (keyword == "options") {
            for (std::string option; words >> option;) {
                const std::size_t colon = option.find(':');
                const std::string name = option.substr(0, colon);
                if (name == "ndots" && colon != std::string::npos) config.ndots = OptionValue(option, colon, 15);
                else if (name == "timeout" && colon != std::string::npos)
                    config.timeoutMs = 1000 * std::max(1, OptionValue(option, colon, 30));
                else if (name == "attempts" && colon != std::string::npos)
                    config.attempts = std::max(1, OptionValue(option, colon, 5));
                else if (name == "rotate") config.rotate = true;
            }
        }
    }
    if (config.servers.empty()) config.servers.push_back({"127.0.0.1", 0, 53});
    return config;
}

std::vector<std::string> Candidates(const std::string& name, const ResolverConfig& config) {
    if (!name.empty() && name.back() == '.') return {name};
    const auto dots = std::count(name.begin(), name.end(), '.');
    std::vector<std::string> names;
    if (dots >= config.ndots) names.push_back(name + ".");
    for (const std::string& domain : config.search) {
        if (domain == ".") continue;
        names.push_back(name + "." + domain + (domain.back() == '.' ? "" : "."));
    }
    if (dots < config.ndots) names.push_back(name + ".");
    return names;
}

}  // namespace net
