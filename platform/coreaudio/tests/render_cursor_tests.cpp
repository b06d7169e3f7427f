// The render program's cursor against a hardware that moves in DMA steps
// and notifies at whole periods: a program that is late once goes on with
// a whole period of room at every notification after (also when it went on
// past a notification still set), and one whose notifications merged into
// one wake is woken again for the period it owes.
#include <gtest/gtest.h>

#include "render_cursor.h"

namespace rc = coreaudio::render_cursor;

namespace {

// A program serving one period per wake, as the layer serves it: the
// position is read when what is known leaves too little room.
struct Program {
    uint32_t period;
    uint64_t written;  // frames since RUN
    uint64_t known = 0;
    bool wake = false;  // its event is set
    // One wake: true when a whole period could be written.
    bool serve(uint64_t consumed)
    {
        wake = false;
        if (rc::room(std::max(written, known), known, period) < period) {
            known = consumed;
            written = rc::resume(written, known, period);
        }
        if (rc::room(written, known, period) < period)
            return false;
        written += period;
        if (rc::owesWake(written, known))
            wake = true;
        return true;
    }
    // A wake and the wakes it is owed, at the same hardware position.
    bool serveAll(uint64_t consumed)
    {
        if (!serve(consumed))
            return false;
        for (int round = 0; round < 4 && wake; ++round)
            if (!serve(consumed))
                return false;
        return !wake;  // not woken for ever
    }
};

}  // namespace

TEST(RenderCursor, RoomIsAPeriodAtMostAndNoneBeyondTheBuffer)
{
    struct Case {
        uint64_t written, consumed, room;
    } cases[] = {
        {64, 0, 0}, {64, 16, 16}, {64, 64, 64}, {0, 200, 64}, {128, 0, 0}, {200, 64, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rc::room(c.written, c.consumed, 64), c.room) << c.written << " " << c.consumed;
}

TEST(RenderCursor, AProgramBehindGoesOnAtAWholePeriod)
{
    struct Case {
        uint64_t written, consumed, resumed;
    } cases[] = {
        {128, 192, 128},  // at the limit: nothing lost yet
        {128, 208, 192},  // a step past it: the next whole period
        {128, 256, 192},
        {128, 272, 256},
        {0, 1000, 960},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rc::resume(c.written, c.consumed, 64), c.resumed) << c.written << " " << c.consumed;
}

// The hardware moves 16 frames a step, the period is 64. The program sleeps
// through two periods and a step once; from then on every notification
// finds a whole period of room.
TEST(RenderCursor, OneLateWakeCostsNoLaterNotification)
{
    Program p{64, 64};  // the pre-fill
    uint64_t consumed = 0;
    for (int step = 1; step <= 200; ++step) {
        consumed += 16;
        const bool late = step >= 40 && step < 49;  // the wake of step 40 comes at step 49
        if (!late && (step == 49 || consumed % 64 == 0))
            ASSERT_TRUE(p.serveAll(consumed)) << "no period of room at step " << step;
    }
    EXPECT_GE(p.written, consumed);
}

// Two notifications merged into one wake: the program is woken again at
// once and is a whole period ahead of the hardware after it.
TEST(RenderCursor, MergedNotificationsWakeTheProgramAgain)
{
    Program p{64, 64};
    uint64_t consumed = 64;
    ASSERT_TRUE(p.serve(consumed));
    EXPECT_FALSE(p.wake);
    consumed += 128;  // two notifications, one wake
    ASSERT_TRUE(p.serve(consumed));
    ASSERT_TRUE(p.wake);
    ASSERT_TRUE(p.serve(consumed));
    EXPECT_FALSE(p.wake);
    EXPECT_EQ(p.written, consumed + 64);  // a period ahead again
}

// However the notification and the owed wake meet, the program wakes once.
TEST(RenderCursor, AnOwedWakeIsOneWakeWithOrWithoutTheNotification)
{
    struct Case {
        const char* what;
        bool notificationSet, onPeriod;
    } cases[] = {
        {"the notification set, on the period", true, true},
        {"no notification, on the period", false, true},
        {"the notification set, past the period", true, false},
        {"no notification, past the period", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        ASSERT_NE(event, nullptr);
        if (c.notificationSet)
            SetEvent(event);
        rc::wakeOnce(event, c.onPeriod);
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(event, 0), DWORD(WAIT_TIMEOUT));
        CloseHandle(event);
    }
}

// The hardware moves 16 frames a step and sets the program's event at every
// period; the program takes the event and serves when it comes to it. Once
// it comes six steps late: the hardware has sent the next notification by
// then, for the period the program goes on at. Every wake after finds a
// whole period of room.
TEST(RenderCursor, ALateWakeThatGoesOnFurtherLeavesNoWakeForAPeriodWritten)
{
    const uint32_t period = 64;
    uint64_t consumed = 0, written = 64, known = 0;  // the pre-fill
    bool event = false;
    int serveAt = -1;  // the step at which the woken program serves
    for (int step = 1; step <= 400; ++step) {
        consumed += 16;
        if (consumed % period == 0)
            event = true;
        if (serveAt < 0 && event) {
            event = false;  // its wait returns
            serveAt = step + (step == 100 ? 6 : 0);
        }
        if (step != serveAt)
            continue;
        serveAt = -1;
        if (rc::room(std::max(written, known), known, period) < period) {
            known = consumed;
            const uint64_t resumed = rc::resume(written, known, period);
            if (rc::skipsNotification(written, resumed))
                event = false;
            written = resumed;
        }
        ASSERT_GE(rc::room(written, known, period), period) << "woken at step " << step << " without room";
        written += period;
        if (rc::owesWake(written, known))
            event = true;
    }
    EXPECT_GT(written, consumed);
}
