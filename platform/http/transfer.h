// One GET request over libcurl, on the calling thread, using the client's open connection when
// the request goes to the host it was made to.
#pragma once

#include "platform/http/cookies.h"
#include "platform/memory_stream.h"
#include "platform/net/socket.h"

#include <curl/curl.h>
#include <functional>
#include <string>

namespace http {

/// The connection Connect made, until a Get uses it or Disconnect closes it.
struct Connection {
    int fd = -1;
    net::SocketAddress peer;

    void Close() {
        net::CloseSocket(fd);
        fd = -1;
    }
};

constexpr int kMaxRedirects = 5;

struct GetRequest {
    std::string url;   // as ComposeUrl made it, naming the port
    std::string host;  // the URL's host, IPv6 without brackets
    int port = 0;
    /// The request goes to the client's host and port, so its connection may carry it.
    bool useConnection = false;
    /// Credentials to answer the server's challenge with; empty user and password: none.
    std::string username;
    std::string password;
    /// The client holds credentials, for this host or another: a 401 without them says which.
    bool credentialsGiven = false;
    bool basicUpFront = false;  // send Basic credentials without waiting for a challenge
    std::string accept;
    std::string userAgent;
    CookieJars* cookies = nullptr;  // the client's cookies; nullptr: cookies are not kept
    // The client's limits, as TIdHTTP's ConnectTimeout, ReadTimeout, ReadMinBytes and
    // TransferTimeout say them; 0 or less: none.
    int connectTimeoutMs = 0;  // for each name lookup and connection the request makes
    int readTimeoutMs = 0;
    int readMinBytes = 0;       // within any readTimeoutMs
    int transferTimeoutMs = 0;  // the whole request, redirects included
    bool splitLongLines = false;
    /// Whether the body written so far is a whole answer, asked when the body ends before its
    /// declared end or is held open without more data for a short pause; the argument is the
    /// time the request has left in milliseconds (-1: no limit). Empty: such a body fails.
    std::function<bool(int timeLeftMs)> wholeBody;
};

/// The pause in a body's data after which what has come is asked whether it is whole (or half
/// the read time-out, when that is shorter).
constexpr int kWholeBodyPauseMs = 500;

/// Sends `request` and writes a 2xx response's body into `stream` from its position.
/// Raises an Exception for every failure, any other final status included. `connection`
/// carries the request when allowed and still open, and then ends with it; a request that goes
/// elsewhere leaves it open for Disconnect or the next Connect to close.
/// `contentType` (when given) gets the final answer's Content-Type, "" for none.
void RunGet(const GetRequest& request, Connection& connection, TStream& stream, std::string* contentType = nullptr);

}  // namespace http
