// What the HTTP client makes of a response as libcurl hands it over: the status line, the
// limits on header lines and body size, the body's framing, the body written into the caller's
// stream, the authentication round trips, and the message an error status becomes. Nothing
// here throws into libcurl: a failure is remembered and the callback stops the transfer.
#pragma once

#include "platform/http/multipart.h"
#include "platform/memory_stream.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

constexpr std::size_t kMaxBodyBytes = 64u << 20;
constexpr std::size_t kMaxHeaderLine = 16384;
constexpr std::size_t kMaxHeaderBytes = 128u << 10;  // over every answer of one request

std::string LongHeaderMessage();

class Response {
public:
    /// `username` is the user ID the credentials carry; `given`: the client holds a user ID or a
    /// password, for this host or another; `basicUpFront`: they go with the first request of a
    /// hop, unasked.
    Response(TStream& stream, std::string username, bool given, bool basicUpFront)
        : stream_(stream), username_(std::move(username)), given_(given), basicUpFront_(basicUpFront) {}

    /// One header line, its CR LF included. Returns false to stop the transfer, also once a
    /// redirect's headers are in: its body is not read.
    bool Header(std::string_view line, bool splitLongLines) noexcept;
    /// A piece of the body. Returns false to stop the transfer.
    bool Body(const char* data, std::size_t size) noexcept;

    /// A new hop of the request starts (its first, or a redirect's) to `path` on `host` and
    /// `port`: the answers to come are its own, and `credentials` says whether its requests may
    /// carry the user's. The header budget goes on: it is the whole request's.
    void StartHop(bool credentials, const std::string& host, int port, const std::string& path);

    /// A multipart answer's first picture is in: the transfer stops there, its answer whole.
    bool Complete() const { return part_ && part_->Done(); }
    /// A 2xx answer's body has begun and may be a whole picture already, though its end is not
    /// known: any part of a multipart answer before the picture's bytes is over.
    bool BodyUnderway() const;
    /// Writes what a multipart answer's reader holds back while it looks for the next
    /// delimiter: the stream then holds every byte of the picture so far.
    void Settle();
    /// A multipart answer's picture has a declared length and fewer bytes came.
    bool PartCut() const { return part_ && part_->InPicture() && part_->Declared() > (long long)part_->Taken(); }
    /// The body ended where the connection's close may end it: a multipart answer without its
    /// picture, or with the picture's part cut short, fails here.
    void EndOfBody();

    /// Remembers why the transfer stopped; the first reason wins.
    void Fail(std::string message) noexcept;
    bool Failed() const { return !failure_.empty(); }
    /// The status code, 0 before the status line.
    int Status() const { return status_; }
    const std::string& Failure() const { return failure_; }
    /// The Content-Type of the last answer, as it was sent.
    const std::string& ContentType() const { return contentType_; }

    /// Raises unless the final status is 2xx: "HTTP/1.1 404 Not Found", followed by ": " and
    /// the first line of a short plain-text body when there is one, or what another page of
    /// words (HTML, XML, JSON) says, and for a 404 or a 401
    /// without credentials by what the user can do about it. A 401 that stands although the
    /// hop had credentials says why instead: they were refused, or the camera asked for nothing
    /// they could answer.
    void CheckStatus() const;
    /// A redirect (300, 301, 302, 303, 307 or 308) naming where to go instead; its body is not
    /// read. A 304 is no redirect, whatever it names.
    bool Redirect() const;
    /// The body's length as the headers declare it: -1 when they declare none, or when the
    /// body is framed by Transfer-Encoding (RFC 9112 §6.3), which then goes before it.
    long long Declared() const { return transferEncoding_ ? -1 : declared_; }
    /// The Location header's value, as the server sent it (possibly relative).
    const std::string& Location() const { return location_; }
    /// The message for a body cut short by the server closing the connection.
    std::string ShortBodyMessage() const;
    /// How much of the body has come: "1000 of 5000 bytes received", or without a declared
    /// length "1000 bytes received, the total not announced"; "no answer yet" before the
    /// status line.
    std::string Received() const;

private:
    bool Success() const { return status_ >= 200 && status_ < 300; }
    /// Forgets the response so far: the next answer of the hop is on its way.
    void StartResponse();
    /// Takes a Content-Length value ("1234", or a list "1234, 1234"), remembering in
    /// `lengths_` when it differs from one seen before in the same answer.
    void TakeLength(std::string_view value);
    /// Checks the headers once they are all in; false when the transfer stops there: with the
    /// failure remembered, or for a redirect.
    bool HeadersEnded();
    std::string StatusMessage() const;
    /// What the user can do about an error status, "" when nothing more can be said.
    std::string StatusHint() const;
    /// The message of a 401 that stands although the user gave credentials.
    std::string RefusedMessage() const;

    TStream& stream_;
    const std::string username_;
    const bool given_;
    const bool basicUpFront_;
    bool credentials_ = false;  // the hop's requests may carry them
    std::string host_;          // where the hop goes
    int port_ = 0;
    std::string path_;
    int challenges_ = 0;           // 401 answers in this hop
    std::size_t headerBytes_ = 0;  // of every answer of the request, interim ones included

    std::string statusLine_;
    int status_ = 0;
    std::string contentType_;
    long long declared_ = -1;  // Content-Length
    std::string lengths_;      // two Content-Length values that differ: "1000 and 500"
    bool transferEncoding_ = false;
    std::string location_;
    std::vector<std::string> authenticate_;  // the WWW-Authenticate values
    bool responseStart_ = true;              // the next line is a response's first
    bool bodyStarted_ = false;
    std::size_t bodyBytes_ = 0;
    std::string errorBody_;  // the start of an error status's body, for its message
    bool splitLongLines_ = false;
    std::optional<FirstPart> part_;  // the picture of a multipart answer
    std::string failure_;
};

}  // namespace http
