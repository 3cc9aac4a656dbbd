// The time limits of one request, checked as its bytes arrive: the whole request's time, the
// wait for the next byte, and the least amount of data in any read time-out.
#pragma once

#include "platform/deadline.h"

#include <chrono>
#include <cstdint>
#include <deque>

namespace http {

class RequestLimits {
public:
    using Clock = platform::Clock;
    enum class Verdict { Within, OverTime, Stalled, TooSlow };

    /// Times in milliseconds; 0 or less turns a limit off (for `readMinBytes`: no least amount).
    RequestLimits(int transferTimeoutMs, int readTimeoutMs, int readMinBytes);

    /// The wait for the camera starts afresh at `now` with `bytes` received so far (a request
    /// was sent or a connection made): the time before is not the camera's.
    void Waiting(Clock::time_point now, std::uint64_t bytes);

    /// Takes the bytes received so far at `now` and says which limit, if any, has been passed;
    /// lowers `until` to when the next one could be.
    ///   OverTime: the request has taken transferTimeoutMs.
    ///   Stalled: no byte for readTimeoutMs.
    ///   TooSlow: fewer than readMinBytes in the last readTimeoutMs (RecentBytes() of them),
    ///            counted once the answer has come for that long.
    Verdict Check(Clock::time_point now, std::uint64_t bytes, platform::Deadline& until);
    std::uint64_t RecentBytes() const { return recent_; }
    /// When the count of bytes last grew (or the wait began), as the last Check saw it.
    Clock::time_point LastData() const { return lastData_; }

    /// Whether the request's own time is up at `now`.
    bool OverTime(Clock::time_point now) const { return end_.Passed(now); }
    /// When the request's own time is up: nothing it waits for may outlast it.
    const platform::Deadline& End() const { return end_; }

private:
    struct Sample {
        Clock::time_point time;
        std::uint64_t bytes;  // received by then
    };

    const int total_, read_, minBytes_;
    const Clock::time_point start_ = Clock::now();
    const platform::Deadline end_;
    Clock::time_point lastData_ = start_;  // when the count last grew, or the wait began
    std::uint64_t bytes_ = 0;
    bool answering_ = false;      // bytes have come since the wait began
    std::deque<Sample> samples_;  // each growth since then: the newest at or before a read time-out ago, and all after
    std::uint64_t recent_ = 0;
};

}  // namespace http
