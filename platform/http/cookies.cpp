/*
 * Keeps one libcurl share handle per host and port, each made on its first request and set to
 * share cookies only; the destructor cleans up every handle made.
 */
#include "platform/http/cookies.h"

#include "platform/exception.h"

#include <cctype>

namespace http {

CookieJars::~CookieJars() {
    for (const auto& [where, jar] : jars_) curl_share_cleanup(jar);
}

CURLSH* CookieJars::For(const std::string& host, int port) {
    std::string key;
    // The host is lowercased and the port appended after a blank, so "Cam.local" and 8080 give the
    // key "cam.local 8080".
    for (const char c : host) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    key += ' ' + std::to_string(port);
    const auto found = jars_.find(key);
    if (found != jars_.end()) return found->second;
    CURLSH* jar = curl_share_init();
    if (!jar || curl_share_setopt(jar, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK) {
        curl_share_cleanup(jar);
        throw EOutOfMemory();
    }
    jars_.emplace(key, jar);
    return jar;
}

}  // namespace http
