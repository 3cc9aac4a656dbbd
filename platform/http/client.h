// TIdHTTP: the program's HTTP client component, over libcurl.
#pragma once

#include "platform/component.h"
#include "platform/memory_stream.h"

#include <functional>
#include <memory>
#include <string>

/// Request settings: the fixed profile from the stored layout plus the user's credentials.
struct TIdHTTPRequest {
    std::string Username;
    std::string Password;
    std::string Accept = "text/html, */*";
    std::string UserAgent = "Mozilla/3.0 (compatible; Indy Library)";
    bool BasicAuthentication = false;
};

/// What the last Get's answer said of itself.
struct TIdHTTPResponse {
    std::string ContentType;  // as the camera sent it; "" when it sent none
};

enum class TIdMaxLineAction { maException, maSplit };

class TIdHTTP : public TComponent {
public:
    explicit TIdHTTP(TComponent* owner);
    ~TIdHTTP() override;

    std::string Host;
    int Port = 80;
    const std::unique_ptr<TIdHTTPRequest> Request = std::make_unique<TIdHTTPRequest>();
    const std::unique_ptr<TIdHTTPResponse> Response = std::make_unique<TIdHTTPResponse>();
    TIdMaxLineAction MaxLineAction = TIdMaxLineAction::maException;
    bool AllowCookies = true;
    bool ForceEncodeParams = false;  // HTTPOptions [hoForceEncodeParams]

    /// Connect time-out in milliseconds: what Connect(-1) waits, and what a Get waits for any
    /// connection it makes itself, looking up the host's name included. 0: no limit but the
    /// system's own.
    int ConnectTimeout = 10000;
    /// A Get is abandoned when no byte arrives for this many milliseconds. 0: never.
    int ReadTimeout = 15000;
    /// A Get is abandoned when fewer than this many bytes arrive within any ReadTimeout: a
    /// camera that trickles its answer would otherwise hold the window for hours. 0: no limit.
    int ReadMinBytes = 1024;
    /// A Get is abandoned when it has taken this many milliseconds, from its start to the last
    /// byte of the answer, redirects included. 0: no limit.
    int TransferTimeout = 60000;
    /// Whether the body a Get has written so far is a whole answer: asked when the camera
    /// closes the connection before the body's declared end, or holds it open without sending
    /// more for a short pause. When it says so, the Get ends there with that body (and the
    /// connection closed); else the body fails as without it. The argument is the time the Get
    /// has left in milliseconds, -1 for no limit. Empty: never asked.
    std::function<bool(int timeLeftMs)> OnWholeBody;

    /// Opens a TCP connection to Host:Port (closing any open one first). Host may be a name or
    /// an IPv4 or IPv6 address, the latter bare or in brackets. `timeout` in milliseconds, -1
    /// for ConnectTimeout. Raises an Exception naming host and port when it cannot be made.
    void Connect(int timeout = -1);
    /// Closes the connection; does nothing when none is open.
    void Disconnect();
    bool Connected() const;

    /// Sends one GET for `url` ("http://host[:port]/path"; without a port, Port) and writes a
    /// 2xx response's body into `stream` from its position. A URL for Host and Port travels
    /// over the open connection, which ends with the request; any other makes its own. The
    /// credentials answer a challenge from Host only. Raises an Exception for any failure,
    /// including a final status other than 2xx ("HTTP/1.1 404 Not Found").
    void Get(const std::string& url, TStream& stream);

    bool SetLayoutProperty(const std::string& name, const TLayoutValue& value, TComponent& root) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
