// When a wait must end. Every wait of a command (name lookups, connecting, the transfer, the
// request's own limits) is bounded by one of these, and turned into milliseconds for poll(2)
// only here.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

namespace platform {

using Clock = std::chrono::steady_clock;

class Deadline {
public:
    /// No deadline: the wait ends when what it waits for ends it.
    Deadline() = default;
    static Deadline At(Clock::time_point at) { return Deadline(at); }
    /// `ms` milliseconds from now; none for 0 or less (the settings' way of saying "no limit").
    static Deadline In(long long ms) {
        return ms > 0 ? Deadline(Clock::now() + std::chrono::milliseconds(ms)) : Deadline();
    }

    bool Set() const { return at_.has_value(); }
    bool Passed(Clock::time_point now = Clock::now()) const { return at_ && now >= *at_; }
    /// The earlier of the two; none only when both are none.
    Deadline Before(const Deadline& other) const {
        if (!at_) return other;
        if (!other.at_) return *this;
        return Deadline(std::min(*at_, *other.at_));
    }
    Deadline Before(Clock::time_point other) const { return Before(At(other)); }
    /// The milliseconds left at `now`, rounded up so that a wait for them does not end early,
    /// never below 0; -1 (poll's "no bound") when there is no deadline.
    int LeftMs(Clock::time_point now = Clock::now()) const {
        if (!at_) return -1;
        const long long left = std::chrono::ceil<std::chrono::milliseconds>(*at_ - now).count();
        return int(std::clamp<long long>(left, 0, 1LL << 30));
    }

private:
    explicit Deadline(Clock::time_point at) : at_(at) {}
    std::optional<Clock::time_point> at_;
};

}  // namespace platform
