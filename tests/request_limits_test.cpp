// The time limits of one request, fed the bytes received at given moments: which limit ends it,
// and when, and how long the caller may wait before the next check.
#include "platform/http/request_limits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <vector>

namespace {

using http::RequestLimits;
using Verdict = RequestLimits::Verdict;
using std::chrono::milliseconds;

TEST(RequestLimits, EachLimitEndsTheRequestAtItsMoment) {
    // Transfer 60000 ms, read 15000 ms, at least 1024 bytes in any 15000 ms.
    const struct {
        const char* name;
        std::vector<std::pair<int, std::uint64_t>> received;  // ms after the start: bytes by then
        Verdict expected;                                     // at the last sample
        long long wait;                                       // ms left at the last sample, lowered from 1000
    } cases[] = {
        {"nothing yet", {{14000, 0}}, Verdict::Within, 1000},
        {"nothing for the read time-out", {{15000, 0}}, Verdict::Stalled, 1000},
        {"the wait shrinks to the read time-out", {{14600, 0}}, Verdict::Within, 400},
        {"data resets the read time-out", {{10000, 500}, {24000, 500}}, Verdict::Within, 1000},
        {"quiet after data", {{10000, 5000}, {25000, 5000}}, Verdict::Stalled, 1000},
        {"a steady camera",
         {{1000, 2000}, {5000, 4000}, {9000, 6000}, {13000, 8000}, {17000, 10000}, {21000, 12000}},
         Verdict::Within,
         1000},
        {"too little in 15 s, coming all the time",
         {{1000, 100}, {5000, 200}, {9000, 300}, {13000, 400}, {17000, 500}},
         Verdict::TooSlow,
         1000},
        {"a burst, then nothing: a stall, not too slow", {{1000, 10}, {16000, 10}}, Verdict::Stalled, 1000},
        {"the request's own time", {{59000, 0}, {59500, 100000}, {60000, 200000}}, Verdict::OverTime, 1000},
        {"the wait shrinks to the request's own time", {{59000, 100}, {59800, 200}}, Verdict::Within, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RequestLimits limits(60000, 15000, 1024);
        const auto start = RequestLimits::Clock::now();
        limits.Waiting(start, 0);
        Verdict verdict = Verdict::Within;
        long long wait = 0;
        for (const auto& [ms, bytes] : c.received) {
            const auto now = start + milliseconds(ms);
            platform::Deadline until = platform::Deadline::At(now + milliseconds(1000));
            verdict = limits.Check(now, bytes, until);
            wait = until.LeftMs(now);
        }
        EXPECT_EQ(verdict, c.expected);
        EXPECT_NEAR(wait, c.wait, 2);  // the request's clock started a moment before `start`
    }
}

TEST(RequestLimits, ALimitOfZeroIsNoLimit) {
    RequestLimits limits(0, 0, 0);
    const auto start = RequestLimits::Clock::now();
    limits.Waiting(start, 0);
    const auto now = start + milliseconds(3'600'000);
    platform::Deadline until;
    EXPECT_EQ(limits.Check(now, 0, until), Verdict::Within);
    EXPECT_FALSE(until.Set());
    EXPECT_FALSE(limits.OverTime(start + milliseconds(3'600'000)));
}

TEST(RequestLimits, TooSlowCountsTheBytesOfTheLastReadTimeout) {
    RequestLimits limits(60000, 15000, 1024);
    const auto start = RequestLimits::Clock::now();
    limits.Waiting(start, 0);
    platform::Deadline until;
    for (int ms = 1000; ms <= 16000; ms += 1000)
        limits.Check(start + milliseconds(ms), std::uint64_t(ms / 1000), until);
    EXPECT_EQ(limits.Check(start + milliseconds(17000), 17, until), Verdict::TooSlow);
    EXPECT_EQ(limits.RecentBytes(), 15u);
}

}  // namespace
