#include "platform/http/request_limits.h"

namespace http {
RequestLimits::RequestLimits(int transferTimeoutMs, int readTimeoutMs, int readMinBytes)
    : total_(transferTimeoutMs),
      read_(readTimeoutMs),
      minBytes_(readMinBytes),
      end_(total_ > 0 ? platform::Deadline::At(start_ + std::chrono::milliseconds(total_)) : platform::Deadline()) {}

void RequestLimits::Waiting(Clock::time_point now, std::uint64_t bytes) {
    lastData_ = now;
    bytes_ = bytes;
    answering_ = false;
    samples_.clear();
}

RequestLimits::Verdict RequestLimits::Check(Clock::time_point now, std::uint64_t bytes, platform::Deadline& until) {
    if (bytes != bytes_) {
        bytes_ = bytes;
        lastData_ = now;
        answering_ = true;
        samples_.push_back({now, bytes});
    }
    if (end_.Passed(now)) return Verdict::OverTime;
    until = until.Before(end_);
    if (read_ <= 0) return Verdict::Within;
    const std::chrono::milliseconds read(read_);
    if (now - lastData_ >= read) return Verdict::Stalled;
    until = until.Before(lastData_ + read);
    if (minBytes_ <= 0 || !answering_) return Verdict::Within;

    // The bytes of the last read time-out, once the answer has been coming for that long: the
    // count then is that of the newest growth at or before its start.
    const Clock::time_point from = now - read;
    if (samples_.front().time > from) {
        until = until.Before(samples_.front().time + read);
        return Verdict::Within;
    }
    while (samples_.size() > 1 && samples_[1].time <= from) samples_.pop_front();
    recent_ = bytes - samples_.front().bytes;
    // Bytes that came in one burst at the start and nothing since are a stall, which the read
    // time-out reports a moment later; a camera that keeps sending too little is too slow.
    if (recent_ < std::uint64_t(minBytes_) && lastData_ - from >= read / 10) return Verdict::TooSlow;
    if (samples_.size() > 1) until = until.Before(samples_[1].time + read);
    return Verdict::Within;
}

}  // namespace http
