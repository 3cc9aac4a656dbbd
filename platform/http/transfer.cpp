#include "platform/http/transfer.h"

#include "platform/exception.h"
#include "platform/http/challenge.h"
#include "platform/http/request_limits.h"
#include "platform/http/response.h"
#include "platform/http/url.h"
#include "platform/net/resolver.h"
#include "platform/net/socket.h"
#include "platform/text.h"
#include "platform/wait.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <vector>

namespace http {
namespace {

using platform::Clock;

/// The schemes libcurl may answer a challenge with: not Basic for a user ID it cannot carry.
unsigned long AuthSchemes(const GetRequest& request) {
    if (request.basicUpFront) return CURLAUTH_BASIC;
    if (!BasicCarries(request.username)) return CURLAUTH_DIGEST;
    return CURLAUTH_BASIC | CURLAUTH_DIGEST;
}

/// The path and query of a URL this client composed ("http://host:port/path?query").
std::string RequestTarget(const std::string& url) {
    const std::size_t authority = url.find("://");
    const std::size_t slash = url.find('/', authority == std::string::npos ? 0 : authority + 3);
    return slash == std::string::npos ? "/" : url.substr(slash);
}

/// Owns one easy handle inside its own multi handle, so that the wait for data can be cut at
/// any millisecond rather than at libcurl's once-a-second progress ticks. Redirects are
/// followed here, not by libcurl, so that every host the request goes to is looked up with
/// Resolve, on this thread and within the connect time-out.
class Transfer {
public:
    Transfer(const GetRequest& request, Connection& connection, TStream& stream)
        : request_(request),
          connection_(connection),
          response_(stream, request.username, request.credentialsGiven, request.basicUpFront),
          limits_(request.transferTimeoutMs, request.readTimeoutMs, request.readMinBytes) {}
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    /// Runs the request; `contentType`, when given, gets the final answer's Content-Type.
    void Run(std::string* contentType);

private:
    void Configure();
    /// Points the handle at `url` on `host` and `port`, with or without the credentials, with the
    /// cookies of that host and port.
    void Aim(const std::string& url, const std::string& host, int port, bool credentials);
    /// The URL the redirect from `from` goes to, checked; its host and port in `target`.
    std::string NextHop(const std::string& from, Url& target) const;
    CURLcode Perform();
    /// Checks the request's time limits; false (with the reason remembered) when one has run
    /// out. `until` is lowered to when the next one would.
    bool WithinLimits(platform::Deadline& until);
    /// Asks whether the body so far is a whole answer, once its data has paused; lowers `until`
    /// to when the pause will be long enough.
    bool WholeAfterPause(platform::Deadline& until);
    /// Whether the body so far is a whole answer, as the request's `wholeBody` says.
    bool TakesWhole();
    /// Bytes received so far on every connection of the request: as the kernel counted them on
    /// the connections, whether libcurl has made a header line or a piece of body of them yet or
    /// not; where the system cannot tell, as libcurl hands them over.
    std::uint64_t BytesSoFar() const;
    /// When a name lookup or a connection started now must end: the lookup of a hop's host and
    /// its first connection share the connect time-out, and nothing may outlast the request's
    /// own time.
    platform::Deadline ConnectDeadline() const;
    std::string OverTimeMessage() const;
    [[noreturn]] void Raise(CURLcode result);

    /// The request goes to the client's host and port, whose connection may carry it.
    bool AtClientsHost() const;

    static int ResolverStart(void* resolver, void* reserved, void* self) noexcept;
    static curl_socket_t OpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address) noexcept;
    static int SocketOptions(void*, curl_socket_t, curlsocktype) noexcept { return CURL_SOCKOPT_ALREADY_CONNECTED; }
    static int CloseSocketCallback(void* self, curl_socket_t fd) noexcept;
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self) noexcept;
    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self) noexcept;

    const GetRequest& request_;
    Connection& connection_;
    Response response_;
    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
    curl_slist* headers_ = nullptr;
    curl_slist* resolve_ = nullptr;
    /// Every address of each "host:port" the request has gone to, as Resolve gave them (zones
    /// included), keyed with the host as libcurl reads it from the URL. libcurl is told one of
    /// them; OpenSocket races them all.
    std::map<std::string, std::vector<net::SocketAddress>> addresses_;
    /// The family of the current hop's host still due from its lookup, which joins the race of
    /// its first connection.
    std::unique_ptr<net::LateAnswers> late_;
    std::string hop_;  // the key of where the request goes now
    char curlError_[CURL_ERROR_SIZE] = "";
    std::string connectError_;
    bool abandoned_ = false;  // the wait for a connection was given up (EAbort)
    bool handedConnection_ = false;
    std::string host_;  // where the request goes now: the URL's, or a redirect's
    int port_ = 0;
    platform::Deadline connectBy_;  // for the lookup of host_ and the connection after it

    RequestLimits limits_;
    std::uint64_t handedOver_ = 0;   // by libcurl to the callbacks
    std::uint64_t closedBytes_ = 0;  // on connections closed since
    std::uint64_t askedAt_ = 0;      // the bytes received when the body was last asked whether whole
    bool wholeEarly_ = false;        // the body was taken as whole before its end came
    std::vector<int> sockets_;
};

Transfer::~Transfer() {
    if (multi_ && easy_) curl_multi_remove_handle(multi_, easy_);
    // Every connection of the request closes now, through CloseSocketCallback.
    if (multi_) curl_multi_cleanup(multi_);
    if (easy_) curl_easy_cleanup(easy_);
    curl_slist_free_all(headers_);
    curl_slist_free_all(resolve_);
}

void Transfer::Configure() {
    easy_ = curl_easy_init();
    multi_ = curl_multi_init();
    if (!easy_ || !multi_) throw EOutOfMemory();
    headers_ = curl_slist_append(nullptr, ("Accept: " + request_.accept).c_str());
    if (!headers_) throw EOutOfMemory();

    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    // The camera is always reached directly, whatever http_proxy says.
    curl_easy_setopt(easy_, CURLOPT_PROXY, "");
    curl_easy_setopt(easy_, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, request_.userAgent.c_str());
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, curlError_);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS,
                     long(request_.connectTimeoutMs > 0 ? request_.connectTimeoutMs : 0));
    curl_easy_setopt(easy_, CURLOPT_RESOLVER_START_FUNCTION, &Transfer::ResolverStart);
    curl_easy_setopt(easy_, CURLOPT_RESOLVER_START_DATA, this);
    curl_easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, &Transfer::OpenSocket);
    curl_easy_setopt(easy_, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(easy_, CURLOPT_SOCKOPTFUNCTION, &Transfer::SocketOptions);
    curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETFUNCTION, &Transfer::CloseSocketCallback);
    curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    // The cookie engine, in memory only; each hop takes the store of its host and port.
    if (request_.cookies) curl_easy_setopt(easy_, CURLOPT_COOKIEFILE, "");
}

void Transfer::Aim(const std::string& url, const std::string& host, int port, bool credentials) {
    host_ = host;
    port_ = port;
    connectBy_ = platform::Deadline::In(request_.connectTimeoutMs);
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    if (credentials) {
        curl_easy_setopt(easy_, CURLOPT_USERNAME, request_.username.c_str());
        curl_easy_setopt(easy_, CURLOPT_PASSWORD, request_.password.c_str());
        // Without a challenge nothing is sent; given one, libcurl answers with the strongest
        // scheme offered, Digest before Basic.
        curl_easy_setopt(easy_, CURLOPT_HTTPAUTH, AuthSchemes(request_));
    } else {
        curl_easy_setopt(easy_, CURLOPT_USERNAME, nullptr);
        curl_easy_setopt(easy_, CURLOPT_PASSWORD, nullptr);
    }

    const std::string urlHost = UrlHost(host);
    // Cookies stay with the host and port that set them, the host however it was typed
    // ("127.1" is 127.0.0.1).
    if (request_.cookies) curl_easy_setopt(easy_, CURLOPT_SHARE, request_.cookies->For(urlHost, port));

    // libcurl is told every name's address, so that it never looks one up itself.
    hop_ = urlHost + ":" + std::to_string(port);
    if (addresses_.count(hop_)) return;
    std::vector<net::SocketAddress> found;
    late_.reset();
    if (request_.useConnection && connection_.fd >= 0 && AtClientsHost()) {
        // The address Connect reached: a connection made anew when the camera has closed the
        // one it made goes there too.
        found = {connection_.peer};
    } else {
        try {
            net::Resolution resolution = net::Resolve(host, port, ConnectDeadline(), request_.connectTimeoutMs);
            found = std::move(resolution.addresses);
            late_ = std::move(resolution.late);
        } catch (const EAbort&) {
            throw;
        } catch (const Exception&) {
            if (limits_.OverTime(Clock::now())) throw Exception(OverTimeMessage());
            throw;
        }
    }
    addresses_[hop_] = found;
    // An IPv6 literal cannot be written in libcurl's resolve list; libcurl reads it from the
    // URL without any lookup (see ResolverStart).
    if (urlHost[0] == '[') return;
    const net::SocketAddress& first = found.front();
    const std::string numeric = first.Get()->sa_family == AF_INET6 ? "[" + first.Numeric() + "]" : first.Numeric();
    curl_slist_free_all(resolve_);
    resolve_ = curl_slist_append(nullptr, (hop_ + ":" + numeric).c_str());
    if (!resolve_) throw EOutOfMemory();
    curl_easy_setopt(easy_, CURLOPT_RESOLVE, resolve_);
}

bool Transfer::AtClientsHost() const {
    return SameHost(host_, request_.host) && port_ == request_.port;
}

std::string Transfer::NextHop(const std::string& from, Url& target) const {
    // A relative location is taken relative to the URL it came from, which carries no
    // credentials (libcurl's own idea of the redirect's URL would add them).
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
    char* resolved = nullptr;
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, from.c_str(), 0) != CURLUE_OK) throw EOutOfMemory();
    if (curl_url_set(handle.get(), CURLUPART_URL, response_.Location().c_str(), 0) != CURLUE_OK ||
        curl_url_get(handle.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK)
        throw Exception("Redirected to a URL that cannot be fetched: " + response_.Location());
    const std::string url = resolved;
    curl_free(resolved);
    if (!StartsWithNoCase(url, "http://")) throw Exception("Redirected to a URL that is not plain http: " + url);
    try {
        target = ParseUrl(url, false);
        if (!target.port) target.port = 80;
        return ComposeUrl(target, target.port);
    } catch (const Exception& error) {
        throw Exception("Redirected to a URL that cannot be fetched: " + error.Message());
    }
}

CURLcode Transfer::Perform() {
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) throw Exception("Cannot start the HTTP request");
    // The time it took to look the host up is not the camera's.
    limits_.Waiting(Clock::now(), BytesSoFar());
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        const CURLMcode status = curl_multi_perform(multi_, &running);
        if (status != CURLM_OK) throw Exception(std::string("HTTP request failed: ") + curl_multi_strerror(status));
        if (!running) break;
        // The window gets a turn every kServeInterval at least.
        platform::Deadline until = platform::Deadline::In(platform::kServeInterval.count());
        if (!WithinLimits(until)) {
            result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        if (WholeAfterPause(until)) {
            // What came is the picture: the rest, and the connection, are given up.
            wholeEarly_ = true;
            break;
        }
        long curlWait = -1;
        curl_multi_timeout(multi_, &curlWait);
        if (curlWait >= 0) until = until.Before(Clock::now() + std::chrono::milliseconds(curlWait));
        until = until.Before(platform::ServeDue());
        curl_multi_poll(multi_, nullptr, 0, until.LeftMs(), nullptr);
        platform::ServeWaitHook();
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg == CURLMSG_DONE) result = message->data.result;
    }
    curl_multi_remove_handle(multi_, easy_);
    return result;
}

bool Transfer::WithinLimits(platform::Deadline& until) {
    const int timeout = request_.readTimeoutMs;
    switch (limits_.Check(Clock::now(), BytesSoFar(), until)) {
    case RequestLimits::Verdict::Within:
        return true;
    case RequestLimits::Verdict::OverTime:
        response_.Fail(OverTimeMessage());
        break;
    case RequestLimits::Verdict::Stalled:
        response_.Fail("Read timed out: no data from the camera for " + std::to_string(timeout) + " ms");
        break;
    case RequestLimits::Verdict::TooSlow:
        response_.Fail("Read too slow: " + std::to_string(limits_.RecentBytes()) + " bytes from the camera in " +
                       std::to_string(timeout) + " ms, fewer than the " + std::to_string(request_.readMinBytes) +
                       " required");
        break;
    }
    return false;
}

bool Transfer::WholeAfterPause(platform::Deadline& until) {
    if (!request_.wholeBody || !response_.BodyUnderway()) return false;
    const std::uint64_t bytes = BytesSoFar();
    if (bytes == askedAt_) return false;
    int pauseMs = kWholeBodyPauseMs;
    if (request_.readTimeoutMs > 0) pauseMs = std::min(pauseMs, request_.readTimeoutMs / 2);
    const Clock::time_point due = limits_.LastData() + std::chrono::milliseconds(pauseMs);
    if (Clock::now() < due) {
        until = until.Before(due);
        return false;
    }
    askedAt_ = bytes;
    return TakesWhole();
}

bool Transfer::TakesWhole() {
    if (!request_.wholeBody || !response_.BodyUnderway()) return false;
    response_.Settle();
    return request_.wholeBody(limits_.End().LeftMs());
}

std::uint64_t Transfer::BytesSoFar() const {
    std::uint64_t bytes = closedBytes_;
    for (const int fd : sockets_) bytes += net::BytesReceived(fd);
    return std::max(bytes, handedOver_);
}

platform::Deadline Transfer::ConnectDeadline() const {
    // A connection made after the first (the camera closed one after its challenge) has a
    // connect time-out of its own.
    const platform::Deadline connect =
        connectBy_.Set() ? connectBy_ : platform::Deadline::In(request_.connectTimeoutMs);
    return connect.Before(limits_.End());
}

std::string Transfer::OverTimeMessage() const {
    return "Transfer timed out after " + std::to_string(request_.transferTimeoutMs) + " ms: " + response_.Received();
}

void Transfer::Run(std::string* contentType) {
    Configure();
    std::string url = request_.url, host = request_.host;
    int port = request_.port;
    bool credentials = !request_.username.empty() || !request_.password.empty();
    for (int redirects = 0;; ++redirects) {
        response_.StartHop(credentials, host, port, RequestTarget(url));
        Aim(url, host, port, credentials);
        CURLcode result = Perform();
        // A multipart answer's transfer is stopped once its picture is in; a body that ended
        // early may still hold the whole picture.
        if (result == CURLE_WRITE_ERROR && response_.Complete() && !response_.Failed()) result = CURLE_OK;
        if (wholeEarly_) result = CURLE_OK;
        else if ((result == CURLE_PARTIAL_FILE || (result == CURLE_OK && response_.PartCut())) && !response_.Failed() &&
                 TakesWhole())
            result = CURLE_OK;
        else if (result == CURLE_OK) response_.EndOfBody();
        // A redirect's transfer is stopped once its headers are in.
        const bool redirect = response_.Redirect() && !response_.Failed();
        if ((result != CURLE_OK && !(redirect && result == CURLE_WRITE_ERROR)) || response_.Failed()) Raise(result);
        if (!redirect) break;
        if (redirects == kMaxRedirects)
            throw Exception("Too many redirects (more than " + std::to_string(kMaxRedirects) + ")");
        Url target;
        url = NextHop(url, target);
        // libcurl names the camera's own host in its URL form (ASCII, an address in its
        // shortest form): it is still the host typed, and keeps its credentials and cookies.
        if (SameHost(UrlHost(target.host), UrlHost(request_.host))) target.host = request_.host;
        // The credentials stay with the host and port they were typed for.
        credentials = credentials && SameHost(target.host, request_.host) && target.port == request_.port;
        host = target.host;
        port = target.port;
    }
    if (contentType) *contentType = response_.ContentType();
    response_.CheckStatus();
}

void Transfer::Raise(CURLcode result) {
    if (abandoned_) throw EAbort("Operation aborted");
    if (response_.Failed()) throw Exception(response_.Failure());
    if (limits_.OverTime(Clock::now())) throw Exception(OverTimeMessage());
    switch (result) {
    case CURLE_COULDNT_CONNECT:
        throw Exception(connectError_.empty() ? curlError_ : connectError_);
    case CURLE_COULDNT_RESOLVE_HOST:
        throw Exception("Host '" + host_ + "' not found");
    case CURLE_PARTIAL_FILE:
        throw Exception(response_.ShortBodyMessage());
    case CURLE_UNSUPPORTED_PROTOCOL:
        // What libcurl says of an answer that does not start with an HTTP/1 status line
        // ("Received HTTP/0.9 when not allowed") tells the user nothing.
        if (response_.Status() == 0)
            throw Exception("The answer from " + host_ + " port " + std::to_string(port_) + " is not an HTTP response");
        throw Exception(std::string("HTTP request failed: ") + (*curlError_ ? curlError_ : curl_easy_strerror(result)));
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        throw Exception("The connection to " + host_ + " port " + std::to_string(port_) + " broke: " + curlError_);
    case CURLE_GOT_NOTHING:
        throw Exception("The camera closed the connection without answering");
    case CURLE_OUT_OF_MEMORY:
        // libcurl's own limit on one header line lies above ours.
        if (!request_.splitLongLines) throw Exception(LongHeaderMessage());
        throw EOutOfMemory();
    default:
        throw Exception(std::string("HTTP request failed: ") + (*curlError_ ? curlError_ : curl_easy_strerror(result)));
    }
}

int Transfer::ResolverStart(void*, void*, void* self) noexcept {
    // libcurl finds every name in its resolve list (Aim) and so never starts a lookup for one;
    // should it try, it is refused. An IPv6 literal, which that list cannot hold, it turns into
    // its address itself, asking no one.
    const auto& t = *static_cast<const Transfer*>(self);
    return t.hop_.empty() || t.hop_[0] != '[';
}

curl_socket_t Transfer::OpenSocket(void* self, curlsocktype, curl_sockaddr* address) noexcept {
    auto& t = *static_cast<Transfer*>(self);
    // libcurl is told the address the socket it gets is connected to (as it may be: it knows one
    // address of the host, and no zone of a name's address).
    const auto tell = [address](const net::SocketAddress& peer) {
        if (peer.length > sizeof(sockaddr_in6)) return;
        address->family = peer.Get()->sa_family;
        address->addrlen = peer.length;
        std::memcpy(reinterpret_cast<unsigned char*>(address) + offsetof(curl_sockaddr, addr), peer.Get(), peer.length);
    };
    try {
        t.sockets_.reserve(t.sockets_.size() + 1);
        // The connection Connect made carries the request to its own server. libcurl 7.88
        // calls connect() even on a socket it is told is connected; Linux answers that with
        // success once for a socket whose own non-blocking connect was never repeated, as
        // ConnectToAddresses leaves it. So a connection is handed over once and ends with the
        // request.
        Connection& kept = t.connection_;
        if (t.request_.useConnection && !t.handedConnection_ && kept.fd >= 0 && t.AtClientsHost()) {
            t.handedConnection_ = true;
            if (net::IsReusable(kept.fd)) {
                t.sockets_.push_back(kept.fd);
                t.connectBy_ = {};
                t.limits_.Waiting(Clock::now(), t.BytesSoFar());
                tell(kept.peer);
                return kept.fd;
            }
            kept.Close();  // the server has closed it meanwhile: connect anew below
        }
        // A Get without Connect, a server that closed after its challenge, or a redirect
        // elsewhere: a connection of the request's own, to the host the request goes to now,
        // racing all its addresses whichever one libcurl names.
        std::string error;
        net::SocketAddress peer;
        const int fd = net::ConnectToAddresses(t.addresses_.at(t.hop_), t.late_.get(), t.host_, t.port_,
                                               t.ConnectDeadline(), t.request_.connectTimeoutMs, peer, error);
        t.late_.reset();
        // Connecting has a time-out of its own; the wait for the camera starts now.
        t.limits_.Waiting(Clock::now(), t.BytesSoFar());
        if (fd < 0) {
            t.connectError_ = error;
            return CURL_SOCKET_BAD;
        }
        // A later connection of the request (the camera closed this one after its challenge)
        // has a connect time-out of its own.
        t.connectBy_ = {};
        t.sockets_.push_back(fd);
        tell(peer);
        return fd;
    } catch (const EAbort&) {
        t.abandoned_ = true;
        return CURL_SOCKET_BAD;
    } catch (...) {
        t.connectError_ = "Cannot connect: out of memory";
        return CURL_SOCKET_BAD;
    }
}

int Transfer::CloseSocketCallback(void* self, curl_socket_t fd) noexcept {
    auto& t = *static_cast<Transfer*>(self);
    if (fd == t.connection_.fd) t.connection_.fd = -1;
    const auto open = std::find(t.sockets_.begin(), t.sockets_.end(), fd);
    if (open != t.sockets_.end()) {
        t.closedBytes_ += net::BytesReceived(fd);
        t.sockets_.erase(open);
    }
    net::CloseSocket(fd);
    return 0;
}

std::size_t Transfer::OnHeader(char* data, std::size_t size, std::size_t count, void* self) noexcept {
    auto& t = *static_cast<Transfer*>(self);
    t.handedOver_ += size * count;
    return t.response_.Header(std::string_view(data, size * count), t.request_.splitLongLines) ? size * count : 0;
}

std::size_t Transfer::OnBody(char* data, std::size_t size, std::size_t count, void* self) noexcept {
    auto& t = *static_cast<Transfer*>(self);
    t.handedOver_ += size * count;
    return t.response_.Body(data, size * count) ? size * count : 0;
}

}  // namespace

void RunGet(const GetRequest& request, Connection& connection, TStream& stream, std::string* contentType) {
    Transfer transfer(request, connection, stream);
    transfer.Run(contentType);
}

}  // namespace http
