#include "platform/http/challenge.h"

#include "platform/text.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace http {
namespace {

/// A challenge listed in a message: a camera that sends hundreds gets the first few named.
constexpr std::size_t kNamedChallenges = 4;
/// An algorithm named in a message is cut at this length.
constexpr std::size_t kNamedAlgorithm = 32;

bool TokenChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsSha512_256(const std::string& algorithm) {
    return SameNoCase(algorithm, "SHA-512-256") || SameNoCase(algorithm, "SHA-512-256-sess");
}

/// libcurl before 8.8 hashes a SHA-512-256 challenge's answer with SHA-256.
bool CurlHashesSha512_256() {
    return curl_version_info(CURLVERSION_NOW)->version_num >= 0x080800;
}

bool Answerable(const std::string& algorithm) {
    for (const char* known : {"", "MD5", "MD5-sess", "SHA-256", "SHA-256-sess"}) {
        if (SameNoCase(algorithm, known)) return true;
    }
    return IsSha512_256(algorithm) && CurlHashesSha512_256();
}

const Challenge* FirstDigest(const std::vector<Challenge>& offered) {
    for (const Challenge& c : offered) {
        if (SameNoCase(c.scheme, "Digest")) return &c;
    }
    return nullptr;
}

/// "Digest with SHA-512", "Basic": what a message calls a challenge. The algorithm is shown only
/// with the characters of a token, as the camera's text is no message of ours.
std::string Name(const Challenge& c) {
    if (c.algorithm.empty()) return c.scheme;
    std::string algorithm;
    for (const char ch : c.algorithm.substr(0, kNamedAlgorithm)) algorithm += TokenChar(ch) ? ch : '?';
    return c.scheme + " with " + algorithm;
}

/// "Negotiate", "Digest with SHA-512 or Negotiate", "A, B or C", and "…" beyond the first few.
std::string Names(const std::vector<Challenge>& offered) {
    std::vector<std::string> names;
    for (const Challenge& c : offered) {
        const std::string name = Name(c);
        bool seen = false;
        for (const std::string& n : names) seen = seen || n == name;
        if (!seen) names.push_back(name);
    }
    const bool more = names.size() > kNamedChallenges;
    if (more) names.resize(kNamedChallenges);
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() && !more ? " or " : ", ";
        text += names[i];
    }
    return more ? text + ", …" : text;
}

/// Moves `at` past blanks; returns it.
std::size_t SkipBlanks(const std::string& value, std::size_t& at) {
    while (at < value.size() && (value[at] == ' ' || value[at] == '\t')) ++at;
    return at;
}

/// The parameter value at `at`, a quoted string (its escapes taken) or a token; leaves `at`
/// after it, and after a token68's '=' padding.
std::string ReadParameterValue(const std::string& value, std::size_t& at) {
    std::string text;
    if (at < value.size() && value[at] == '"') {
        for (++at; at < value.size() && value[at] != '"'; ++at) {
            if (value[at] == '\\' && at + 1 < value.size()) ++at;
            text += value[at];
        }
        ++at;
        return text;
    }
    const std::size_t from = at;
    while (at < value.size() && TokenChar(value[at])) ++at;
    text = value.substr(from, at - from);
    while (at < value.size() && value[at] == '=') ++at;
    return text;
}

}  // namespace

std::vector<Challenge> ParseChallenges(const std::vector<std::string>& values) {
    std::vector<Challenge> found;
    for (const std::string& value : values) {
        std::size_t at = 0;
        bool afterScheme = false;                // a token68 may follow a scheme, before any comma
        std::size_t digest = std::string::npos;  // the value's first Digest challenge
        while (SkipBlanks(value, at) < value.size()) {
            if (value[at] == ',') {
                afterScheme = false;
                ++at;
                continue;
            }
            const std::size_t start = at;
            while (at < value.size() && (TokenChar(value[at]) || value[at] == '/')) ++at;
            if (at == start) {  // no token here: not our grammar; go on after the next comma
                at = std::min(value.find(',', at), value.size());
                continue;
            }
            const std::string token = value.substr(start, at - start);
            if (SkipBlanks(value, at) >= value.size() || value[at] != '=') {
                if (!afterScheme) found.push_back({token, ""});
                if (!afterScheme && digest == std::string::npos && SameNoCase(token, "Digest"))
                    digest = found.size() - 1;
                afterScheme = !afterScheme;  // "Scheme token68": the token68 ends the scheme's part
                continue;
            }
            // A parameter written right after another scheme's name ("Basic algorithm=x") is
            // one libcurl calls "Basic algorithm": no algorithm for it.
            const bool afterOtherScheme = afterScheme && found.size() - 1 != digest;
            afterScheme = false;
            ++at;
            SkipBlanks(value, at);
            const std::string text = ReadParameterValue(value, at);
            // libcurl reads the first Digest challenge's parameters up to the end of its header
            // value, over any scheme written after it ("Digest realm=r, Basic realm=b,
            // algorithm=SHA-512-256" is answered with SHA-512-256): the algorithm is the one it
            // answers with, and so the one the checks below must see.
            if (digest != std::string::npos && !afterOtherScheme && SameNoCase(token, "algorithm"))
                found[digest].algorithm = text;
        }
    }
    return found;
}

bool BasicCarries(const std::string& username) {
    return username.find(':') == std::string::npos;
}

std::string BasicCannotCarry() {
    return "the user ID contains ':', which Basic authentication cannot carry";
}

bool AnsweredWrongly(const std::vector<Challenge>& offered) {
    const Challenge* digest = FirstDigest(offered);
    return digest && IsSha512_256(digest->algorithm) && !CurlHashesSha512_256();
}

std::string UnansweredReason(const std::vector<Challenge>& offered, const std::string& username) {
    if (offered.empty())
        return "the camera asks for no authentication scheme, so the user ID and password were not sent";
    const Challenge* digest = FirstDigest(offered);
    const std::string also = offered.size() > 1 ? " (it offers " + Names(offered) + ")" : "";
    if (digest && !Answerable(digest->algorithm))
        return "the camera asks for " + Name(*digest) + ", which this program cannot answer" + also;
    for (const Challenge& c : offered) {
        if (SameNoCase(c.scheme, "Basic") && !BasicCarries(username)) return BasicCannotCarry() + also;
    }
    return "the camera asks for " + Names(offered) + " authentication, which this program cannot answer";
}

}  // namespace http
