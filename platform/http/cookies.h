// The cookies the client keeps while it lives, in memory: one store for each host and port.
// libcurl's cookie engine matches cookies by host name and path only (as RFC 6265 does), so one
// store for all would send a camera's session cookie to another device behind the same address,
// on another port.
#pragma once

#include <curl/curl.h>

#include <map>
#include <string>

namespace http {

class CookieJars {
public:
    CookieJars() = default;
    ~CookieJars();
    CookieJars(const CookieJars&) = delete;
    CookieJars& operator=(const CookieJars&) = delete;

    /// The store for `host` (its case aside) and `port`, made on first use, for an easy handle's
    /// CURLOPT_SHARE. Raises an Exception when it cannot be made.
    CURLSH* For(const std::string& host, int port);

private:
    std::map<std::string, CURLSH*> jars_;
};

}  // namespace http
