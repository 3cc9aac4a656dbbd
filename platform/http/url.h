// The HTTP client's URLs: only plain http, never with credentials in them.
#pragma once

#include <string>

namespace http {

struct Url {
    std::string host;  // an IPv6 literal without its brackets
    int port = 0;      // 0: the URL names no port
    std::string path;  // the request target: path and query, starting with '/'
};

/// Splits `url` ("http://host[:port][/path][?query]"; an IPv6 host bracketed or typed bare).
/// With `encode`, blanks and other bytes a URL cannot hold are percent-encoded in the path and
/// query. Raises an Exception for any other scheme, an empty host, a bad port, a user name or
/// password in the URL, or control characters.
Url ParseUrl(const std::string& url, bool encode);

/// "http://host:port/path" with the host as UrlHost gives it. Raises an Exception when libcurl
/// would not take it as a plain http URL.
std::string ComposeUrl(const Url& url, int port);

/// `host` as the URL handed to libcurl names it, and so as libcurl reads it back: an IPv6
/// literal in its shortest form, in brackets, with its zone's '%' written %25 ("[fe80::1%25eth0]";
/// "0:0::1" gives "[::1]"), an IPv4 literal in its dotted form ("127.1" gives "127.0.0.1"), a
/// name in its ASCII form (see AsciiHostName, whose Exception it raises).
std::string UrlHost(const std::string& host);

/// Compares host names as DNS does: without regard to ASCII case.
bool SameHost(const std::string& a, const std::string& b);

}  // namespace http
