// What the HTTP client makes of a response as libcurl hands it over: the status line, the
// limits on header lines and body size, the body written into the caller's stream, and the
// message an error status becomes. Nothing here throws into libcurl: a failure is remembered
// and the callback stops the transfer.
#pragma once

#include "platform/memory_stream.h"

#include <string>
#include <string_view>

namespace http {

std::string LongHeaderMessage();

class Response {
public:
    explicit Response(TStream& stream) : stream_(stream) {}

    /// One header line, its CR LF included. Returns false to stop the transfer.
    bool Header(std::string_view line, bool splitLongLines) noexcept;
    /// A piece of the body; `declared` is the Content-Length, -1 when there is none.
    /// Returns false to stop the transfer.
    bool Body(const char* data, std::size_t size, long long declared) noexcept;

    /// Forgets the response so far: the next request's answer is on its way.
    void Restart();

    /// Remembers why the transfer stopped; the first reason wins.
    void Fail(std::string message) noexcept;
    bool Failed() const { return !failure_.empty(); }
    const std::string& Failure() const { return failure_; }

    /// Raises unless the final status is 2xx: "HTTP/1.1 404 Not Found", followed by ": " and
    /// the first line of a short plain-text body when there is one.
    void CheckStatus() const;
    /// A 3xx answer naming where to go instead; its body is read and dropped.
    bool Redirect() const { return status_ >= 300 && status_ < 400 && !location_.empty(); }
    /// The Location header's value, as the server sent it (possibly relative).
    const std::string& Location() const { return location_; }
    /// The message for a body cut short by the server closing the connection.
    std::string ShortBodyMessage(long long declared) const;
    /// How much of the body has come: "1000 of 5000 bytes received", or when `declared` (the
    /// Content-Length) is -1 "1000 bytes received, the total not announced"; "no answer yet"
    /// before the status line.
    std::string Received(long long declared) const;

private:
    bool Success() const { return status_ >= 200 && status_ < 300; }
    std::string StatusMessage() const;

    TStream& stream_;
    std::string statusLine_;
    int status_ = 0;
    std::string contentType_;
    long long declared_ = -1;  // Content-Length
    std::string location_;
    bool responseStart_ = true;  // the next line is a response's first
    std::size_t headerBytes_ = 0;
    bool bodyStarted_ = false;
    std::size_t bodyBytes_ = 0;
    std::string errorBody_;  // the start of an error status's body, for its message
    std::string failure_;
};

}  // namespace http
