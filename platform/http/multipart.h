// The first part of a multipart answer, as cameras send a stream of pictures (MJPEG as
// multipart/x-mixed-replace) or a single picture wrapped in one part: the first part that may
// be a picture is written to the caller's stream and the rest of the answer is not read.
#pragma once

#include "platform/memory_stream.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace http {

/// The boundary a multipart Content-Type names, as cameras spell it: quoted or not, with blanks
/// around '=', with or without leading dashes (which are dropped, as the delimiter lines are
/// matched with any run of them). "" when the type is not multipart or names no boundary.
std::string MultipartBoundary(std::string_view contentType);

class FirstPart {
public:
    /// `boundary` as MultipartBoundary gives it; `headerBytes` the request's header budget so
    /// far, which the parts' header lines count against too.
    FirstPart(std::string boundary, std::size_t& headerBytes, bool splitLongLines)
        : core_(std::move(boundary)), headerBytes_(headerBytes), splitLongLines_(splitLongLines) {}

    /// Takes the next piece of the answer's body, writing the picture's bytes to `out`. Returns
    /// false when nothing more is needed: the part is complete (Done()), or `failure` says why
    /// the answer is refused.
    bool Feed(const char* data, std::size_t size, TStream& out, std::string& failure);
    /// Writes the bytes held back while looking for the next delimiter: the answer is to be
    /// judged on what has come.
    void Settle(TStream& out);

    bool Done() const { return state_ == State::Done; }
    /// Inside the picture's bytes, its end not yet known.
    bool InPicture() const { return state_ == State::Body || state_ == State::Plain; }
    /// The picture's declared length (its part's Content-Length), -1 when none; its bytes so far.
    long long Declared() const { return declared_; }
    std::size_t Taken() const { return taken_; }

private:
    enum class State { Start, Preamble, Headers, Body, Skip, Plain, Done };

    /// Takes one line of the preamble or of a part's headers, its end of line included.
    bool Line(std::string_view line, std::string& failure);
    /// Whether `line` (its end of line trimmed) is a delimiter: a run of at least two dashes
    /// and the boundary, the closing one with two more.
    bool Delimiter(std::string_view line) const;
    /// Takes the part's bytes from `input` up to the next delimiter. Returns true when one ended
    /// the part: a picture's part is then done; after a part passed over, `rest` holds what
    /// follows, from the delimiter on.
    bool Search(std::string_view input, TStream& out, std::string& rest);
    void Keep(const char* data, std::size_t size, TStream& out);

    const std::string core_;
    std::size_t& headerBytes_;
    const bool splitLongLines_;
    State state_ = State::Start;
    std::string line_;          // the line so far in the preamble or the headers
    bool lineTooLong_ = false;  // in the preamble: not a delimiter, whatever follows
    std::string type_;          // the part's Content-Type
    long long length_ = -1;     // the part's Content-Length
    long long left_ = 0;        // of it, still to come
    long long declared_ = -1;
    int skipped_ = 0;  // parts passed over
    std::size_t taken_ = 0;
    std::string held_;  // the last bytes of a part without a length, which may begin a delimiter
};

}  // namespace http
