// How a connection waits for the next request of a real-time thread: it
// naps until shortly before the request is due, from the shortest of the
// recent waits that were more than a follow-up.
#include <gtest/gtest.h>

#include <vector>

#include "request_rhythm.h"

namespace {

using machine::RequestRhythm;

TEST(RequestRhythm, NapsUntilShortlyBeforeTheShortestRecentPeriod)
{
    const machinelink::Waits plain{-1, 5000, 20};
    struct Case {
        const char* what;
        std::vector<int64_t> waits;  // µs, oldest first
        bool realTime;
        int napUs;  // 0: the plain waits
    } cases[] = {
        {"an ordinary thread", {330, 330, 330}, false, 0},
        {"nothing heard yet", {}, true, 0},
        {"a period of 333 µs with follow-ups", {5, 330, 4, 340, 6, 335}, true, 330 - 20 - 150},
        {"follow-ups only", {3, 5, 20}, true, 0},
        {"a period too short to nap", {150, 160}, true, 0},
        {"waits over 20 ms are no rhythm", {30'000, 25'000}, true, 0},
        {"a period of 10 ms", {10'000, 9'990}, true, 9'990 - 170},
        {"only the last eight count", {200, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}, true, 1000 - 170},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RequestRhythm rhythm(plain);
        for (int64_t w : c.waits)
            rhythm.arrived(w);
        machinelink::Waits next = rhythm.next(c.realTime);
        EXPECT_EQ(next.spinUs, plain.spinUs);
        EXPECT_EQ(next.messageMs, plain.messageMs);
        EXPECT_EQ(next.napUs, c.napUs);
        EXPECT_EQ(next.lateSpinUs, c.napUs ? 2 * RequestRhythm::kLeadUs : 0);
    }
}

}  // namespace
