#include "platform/http/response.h"

#include "platform/exception.h"
#include "platform/http/challenge.h"
#include "platform/http/excerpt.h"
#include "platform/text.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>

namespace http {
namespace {

/// An error body longer than this is a page meant for a browser, not a message for the user.
constexpr std::size_t kShortBody = 1024;
/// 401 answers a hop takes before the credentials count as refused: the camera's challenge,
/// and one more for a nonce gone stale meanwhile.
constexpr int kMaxChallenges = 2;

/// "The response is larger than 64 MiB".
std::string TooLargeMessage() {
    return "The response is larger than " + std::to_string(kMaxBodyBytes >> 20) + " MiB";
}

}  // namespace

std::string LongHeaderMessage() {
    return "A response header line is longer than " + std::to_string(kMaxHeaderLine) + " bytes";
}

bool Response::Header(std::string_view line, bool splitLongLines) noexcept {
    try {
        // Each answer of a redirect or authentication round trip starts afresh. A line that
        // only looks like a status line inside the headers is just another header line, and so
        // is one among the trailers after a successful body: nothing follows that body.
        if (responseStart_ && !bodyStarted_ && StartsWithNoCase(line, "HTTP/")) {
            StartResponse();
            statusLine_ = std::string(Trim(line));
            const std::size_t space = statusLine_.find(' ');
            status_ = space == std::string::npos ? 0 : std::atoi(statusLine_.c_str() + space + 1);
            // libcurl answers a Digest challenge marked stale, or another 401 after a stale
            // one, again and again: a camera that keeps saying so has refused the credentials.
            if (status_ == 401 && ++challenges_ > kMaxChallenges) {
                Fail(RefusedMessage());
                return false;
            }
        }
        responseStart_ = false;
        splitLongLines_ = splitLongLines;
        // One budget for every answer of the request: a camera sending endless interim answers
        // or challenges is stopped like one sending endless headers.
        headerBytes_ += line.size();
        std::size_t length = line.size();
        while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) --length;
        if (length > kMaxHeaderLine && !splitLongLines) {
            Fail(LongHeaderMessage());
            return false;
        }
        if (headerBytes_ > kMaxHeaderBytes) {
            Fail("The response headers are longer than " + std::to_string(kMaxHeaderBytes) + " bytes");
            return false;
        }
        if (StartsWithNoCase(line, "Content-Type:")) contentType_ = std::string(Trim(line.substr(13)));
        if (StartsWithNoCase(line, "Content-Length:")) TakeLength(line.substr(15));
        if (StartsWithNoCase(line, "Transfer-Encoding:")) transferEncoding_ = true;
        if (StartsWithNoCase(line, "Location:")) location_ = std::string(Trim(line.substr(9)));
        if (StartsWithNoCase(line, "WWW-Authenticate:")) authenticate_.emplace_back(Trim(line.substr(17)));
        if (length > 0) return true;
        responseStart_ = true;
        return HeadersEnded();
    } catch (...) {
        Fail("Out of memory reading the response headers");
        return false;
    }
}

void Response::TakeLength(std::string_view value) {
    // A list of equal values is one length (RFC 9110 §8.6); anything else that is not digits
    // is left to libcurl, which refuses it.
    std::size_t at = 0;
    while (at <= value.size()) {
        const std::size_t comma = std::min(value.find(',', at), value.size());
        const std::string_view item = Trim(value.substr(at, comma - at));
        at = comma + 1;
        if (item.empty() || item.find_first_not_of("0123456789") != std::string_view::npos) continue;
        // Past 18 digits the number means "too large" alike.
        const long long length = item.size() > 18 ? LLONG_MAX : std::strtoll(std::string(item).c_str(), nullptr, 10);
        if (declared_ >= 0 && length != declared_ && lengths_.empty())
            lengths_ = std::to_string(declared_) + " and " + std::string(item.substr(0, 20));
        declared_ = length;
    }
}

bool Response::HeadersEnded() {
    if (bodyStarted_) return true;                     // the trailers after a body: nothing follows them
    if (status_ >= 100 && status_ < 200) return true;  // an interim answer: the real one follows
    // Two lengths leave it open where the body ends and what follows is the next answer
    // (RFC 9112 §6.3); Transfer-Encoding frames the body by itself.
    if (!lengths_.empty() && !transferEncoding_) {
        Fail("The camera's answer declares two different lengths (Content-Length " + lengths_ + ")");
        return false;
    }
    // All a redirect has to say is in its headers; its body, whatever its size, is not read.
    if (Redirect()) return false;
    if (status_ == 401 && credentials_ && !basicUpFront_) {
        const std::vector<Challenge> offered = ParseChallenges(authenticate_);
        if (AnsweredWrongly(offered)) {
            Fail(statusLine_ + ": " + UnansweredReason(offered, username_));
            return false;
        }
    }
    // Refused at the end of the headers already: the body may never come.
    if (Success() && Declared() > static_cast<long long>(kMaxBodyBytes)) {
        Fail(TooLargeMessage());
        return false;
    }
    if (Success()) {
        const std::string boundary = MultipartBoundary(contentType_);
        if (!boundary.empty()) part_.emplace(boundary, headerBytes_, splitLongLines_);
    }
    return true;
}

void Response::StartHop(bool credentials, const std::string& host, int port, const std::string& path) {
    credentials_ = credentials;
    host_ = host;
    port_ = port;
    path_ = path;
    challenges_ = 0;
    StartResponse();
}

void Response::StartResponse() {
    statusLine_.clear();
    status_ = 0;
    contentType_.clear();
    declared_ = -1;
    lengths_.clear();
    transferEncoding_ = false;
    location_.clear();
    authenticate_.clear();
    responseStart_ = true;
    bodyStarted_ = false;
    bodyBytes_ = 0;
    errorBody_.clear();
    part_.reset();
}

bool Response::Redirect() const {
    if (location_.empty()) return false;
    for (const int redirect : {300, 301, 302, 303, 307, 308}) {
        if (status_ == redirect) return true;
    }
    return false;
}

bool Response::Body(const char* data, std::size_t size) noexcept {
    try {
        if (!Success()) {
            errorBody_.append(data, size);
            bodyBytes_ += size;
            if (errorBody_.size() <= kShortBody) return true;
            Fail(StatusMessage());  // no need to read the rest of a long error page
            return false;
        }
        if (!bodyStarted_) {
            bodyStarted_ = true;
            if (Declared() >= 0 && !part_) stream_.Reserve(stream_.Position() + static_cast<std::size_t>(Declared()));
        }
        // Checked here because libcurl's own size limit does not stop a chunked or
        // close-delimited body. A multipart answer counts every byte up to its picture's end.
        if (size > kMaxBodyBytes - bodyBytes_) {
            Fail(TooLargeMessage());
            return false;
        }
        bodyBytes_ += size;
        if (part_) {
            std::string failure;
            if (part_->Feed(data, size, stream_, failure)) return true;
            if (!failure.empty()) Fail(std::move(failure));
            return false;  // the picture is in: the rest is not read
        }
        stream_.Write(data, size);
        return true;
    } catch (const Exception& error) {
        Fail(error.Message());
    } catch (const std::bad_alloc&) {
        Fail("Out of memory storing the response");
    } catch (...) {
        Fail("The response could not be stored");
    }
    return false;
}

bool Response::BodyUnderway() const {
    return Success() && bodyStarted_ && !Failed() && (!part_ || part_->InPicture());
}

void Response::Settle() {
    if (part_) part_->Settle(stream_);
}

void Response::EndOfBody() {
    if (!part_ || part_->Done() || Failed()) return;
    if (part_->InPicture()) {
        Settle();
        if (PartCut())
            Fail("Connection closed after " + std::to_string(part_->Taken()) + " of " +
                 std::to_string(part_->Declared()) + " bytes of the picture's part");
        return;
    }
    if (bodyStarted_) Fail("The camera's multipart answer ended without a picture");
}

void Response::Fail(std::string message) noexcept {
    if (failure_.empty()) failure_ = std::move(message);
}

void Response::CheckStatus() const {
    if (status_ == 0) throw Exception("The camera's answer has no HTTP status line");
    if (status_ == 401 && credentials_) throw Exception(RefusedMessage());
    if (!Success()) throw Exception(StatusMessage());
}

std::string Response::RefusedMessage() const {
    // A 401 after an answer (or after Basic sent unasked) refuses the credentials; one that got
    // no answer offered nothing libcurl could answer with them.
    if (challenges_ > 1 || basicUpFront_) return statusLine_ + ": the camera refused the user ID and password";
    return statusLine_ + ": " + UnansweredReason(ParseChallenges(authenticate_), username_);
}

std::string Response::StatusMessage() const {
    std::string message = statusLine_;
    if (errorBody_.size() <= kShortBody && StartsWithNoCase(contentType_, "text/plain")) {
        const std::string_view first = Trim(std::string_view(errorBody_).substr(0, errorBody_.find_first_of("\r\n")));
        const bool printable =
            std::none_of(first.begin(), first.end(), [](unsigned char c) { return c < ' ' || c == 0x7f; });
        if (printable && !first.empty()) message += ": " + std::string(first);
    } else if (errorBody_.size() <= kShortBody && IsWordsType(contentType_) && !WordsExcerpt(errorBody_).empty()) {
        // A page of words (an XML status, an HTML error page): what it says, markup stripped.
        message += ": the camera sent " + DescribeBody(contentType_, errorBody_);
    }
    const std::string hint = StatusHint();
    return hint.empty() ? message : message + ": " + hint;
}

std::string Response::StatusHint() const {
    const std::string where = host_ + " port " + std::to_string(port_);
    if (status_ == 404)
        return "the camera at " + where + " has no picture at " + path_ +
               " (a wrong port, or a camera of another kind)";
    if (status_ == 401 && !credentials_) {
        if (!given_) return "the camera asks for a user ID and password, and none were given";
        return "the camera asks for a user ID and password, which are not sent to " + where +
               ", another host or port than the one they were typed for";
    }
    return "";
}

std::string Response::Received() const {
    const long long declared = Declared();
    if (status_ == 0) return "no answer yet";
    if (declared >= 0) return std::to_string(bodyBytes_) + " of " + std::to_string(declared) + " bytes received";
    return std::to_string(bodyBytes_) + " bytes received, the total not announced";
}

std::string Response::ShortBodyMessage() const {
    const long long declared = Declared();
    if (declared >= 0)
        return "Connection closed after " + std::to_string(bodyBytes_) + " of " + std::to_string(declared) + " bytes";
    return "Connection closed after " + std::to_string(bodyBytes_) + " bytes, before the end of the body";
}

}  // namespace http
