#include "platform/http/multipart.h"

#include "platform/http/response.h"
#include "platform/text.h"

#include <algorithm>
#include <cstring>

namespace http {
namespace {

/// The longest run of dashes before the boundary that a delimiter line may have.
constexpr std::size_t kMaxDashes = 60;
/// Parts that are not pictures (a text or XML part before the picture) passed over before the
/// answer counts as holding none.
constexpr int kMaxSkippedParts = 8;

std::string_view WithoutDashes(std::string_view text) {
    while (!text.empty() && text.front() == '-') text.remove_prefix(1);
    return text;
}

}  // namespace

std::string MultipartBoundary(std::string_view contentType) {
    if (!StartsWithNoCase(Trim(contentType), "multipart/")) return "";
    // The parameters after the type, each "name = value" or "name=\"value\"".
    std::size_t at = contentType.find(';');
    while (at != std::string_view::npos) {
        const std::size_t next = contentType.find(';', at + 1);
        const std::string_view parameter =
            contentType.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
        at = next;
        const std::size_t equals = parameter.find('=');
        if (equals == std::string_view::npos || !SameNoCase(Trim(parameter.substr(0, equals)), "boundary")) continue;
        std::string_view value = Trim(parameter.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"') {
            value.remove_prefix(1);
            value = value.substr(0, value.find('"'));
        }
        return std::string(Trim(WithoutDashes(Trim(value))));
    }
    return "";
}

bool FirstPart::Delimiter(std::string_view line) const {
    line = Trim(line);
    const std::string_view rest = WithoutDashes(line);
    const std::size_t dashes = line.size() - rest.size();
    if (dashes < 2 || dashes > kMaxDashes || rest.substr(0, core_.size()) != core_) return false;
    const std::string_view after = rest.substr(core_.size());
    return after.empty() || after == "--";
}

bool FirstPart::Line(std::string_view line, std::string& failure) {
    const std::string_view text = Trim(line);
    if (state_ == State::Preamble) {
        if (lineTooLong_ || !Delimiter(text)) return true;
        if (EndsWithNoCase(text, core_ + "--")) {
            failure = "The camera's multipart answer ended without a picture";
            return false;
        }
        state_ = State::Headers;
        type_.clear();
        length_ = -1;
        return true;
    }
    if (!text.empty()) {
        if (StartsWithNoCase(text, "Content-Type:")) type_ = std::string(Trim(text.substr(13)));
        if (StartsWithNoCase(text, "Content-Length:")) {
            const std::string_view digits = Trim(text.substr(15));
            if (!digits.empty() && digits.size() <= 18 &&
                digits.find_first_not_of("0123456789") == std::string_view::npos)
                length_ = std::stoll(std::string(digits));
        }
        return true;
    }
    // The headers end: a part that declares a type other than a picture's is passed over.
    const bool picture = type_.empty() || StartsWithNoCase(type_, "image/");
    if (!picture && ++skipped_ > kMaxSkippedParts) {
        failure =
            "The camera's multipart answer has no picture in its first " + std::to_string(kMaxSkippedParts) + " parts";
        return false;
    }
    state_ = picture ? State::Body : State::Skip;
    left_ = length_;
    if (picture) declared_ = length_;
    if (picture && length_ == 0) state_ = State::Done;
    return true;
}

void FirstPart::Keep(const char* data, std::size_t size, TStream& out) {
    out.Write(data, size);
    taken_ += size;
}

void FirstPart::Settle(TStream& out) {
    if (state_ != State::Body || held_.empty()) return;
    Keep(held_.data(), held_.size(), out);
    held_.clear();
}

bool FirstPart::Search(std::string_view input, TStream& out, std::string& rest) {
    held_.append(input);
    std::size_t from = 0;
    for (;;) {
        const std::size_t found = held_.find(core_, from);
        if (found == std::string::npos) break;
        from = found + 1;
        std::size_t start = found;
        while (start > 0 && held_[start - 1] == '-' && found - start < kMaxDashes) --start;
        if (found - start < 2 || start == 0 || held_[start - 1] != '\n') continue;
        const std::size_t after = found + core_.size();
        // The boundary ends the line, or the closing delimiter's two dashes follow it.
        if (after + 1 >= held_.size()) {
            from = std::string::npos;  // the line goes on in the next piece
            break;
        }
        const bool closing = held_.compare(after, 2, "--") == 0;
        if (!closing && !std::strchr("\r\n \t", held_[after])) continue;
        // The part ends before the line break ahead of the delimiter.
        std::size_t end = start - 1;
        if (end > 0 && held_[end - 1] == '\r') --end;
        if (state_ == State::Body) {
            Keep(held_.data(), end, out);
            state_ = State::Done;
        } else {
            state_ = State::Preamble;
            rest = held_.substr(start);
        }
        held_.clear();
        return true;
    }
    // Nothing ends the part yet: all but what may begin a delimiter is the part's.
    const std::size_t keep = core_.size() + kMaxDashes + 4;
    if (held_.size() > keep) {
        const std::size_t through = held_.size() - keep;
        if (state_ == State::Body) Keep(held_.data(), through, out);
        held_.erase(0, through);
    }
    return false;
}

bool FirstPart::Feed(const char* data, std::size_t size, TStream& out, std::string& failure) {
    std::string carried;  // what follows a passed-over part's delimiter, to go through again
    std::string_view input(data, size);
    while (!input.empty() && state_ != State::Done) {
        switch (state_) {
        case State::Start:
            // A camera that names a multipart type but sends a bare JPEG: its body is the picture.
            state_ = static_cast<unsigned char>(input.front()) == 0xFF ? State::Plain : State::Preamble;
            break;
        case State::Plain:
            Keep(input.data(), input.size(), out);
            input = {};
            break;
        case State::Preamble:
        case State::Headers: {
            const std::size_t newline = input.find('\n');
            const std::size_t end = newline == std::string_view::npos ? input.size() : newline + 1;
            const std::string_view piece = input.substr(0, end);
            input.remove_prefix(end);
            if (state_ == State::Headers) {
                headerBytes_ += piece.size();
                if (line_.size() + piece.size() > kMaxHeaderLine + 2 && !splitLongLines_) {
                    failure = LongHeaderMessage();
                    return false;
                }
                if (headerBytes_ > kMaxHeaderBytes) {
                    failure = "The response headers are longer than " + std::to_string(kMaxHeaderBytes) + " bytes";
                    return false;
                }
            }
            // Only the start of a long line is kept: a delimiter line is short.
            const std::size_t room = kMaxHeaderLine + 2 - std::min(line_.size(), kMaxHeaderLine + 2);
            if (piece.size() > room) lineTooLong_ = true;
            line_.append(piece.substr(0, room));
            if (newline == std::string_view::npos) break;
            const bool go = Line(line_, failure);
            line_.clear();
            lineTooLong_ = false;
            if (!go) return false;
            break;
        }
        case State::Body:
        case State::Skip:
            if (left_ >= 0) {
                const std::size_t count = std::min<std::size_t>(input.size(), static_cast<std::size_t>(left_));
                if (state_ == State::Body) Keep(input.data(), count, out);
                input.remove_prefix(count);
                left_ -= static_cast<long long>(count);
                if (left_ == 0) state_ = state_ == State::Body ? State::Done : State::Preamble;
            } else {
                std::string rest;
                Search(input, out, rest);
                carried = std::move(rest);
                input = carried;
            }
            break;
        case State::Done:
            break;
        }
    }
    return state_ != State::Done;
}

}  // namespace http
