#include <pthread.h>
#include <sched.h>

#include <thread>

#include <gtest/gtest.h>

#include "avrt.h"

namespace {

// Whether this process may use the real-time policy at all (a thread of
// its own tries, so that the test thread stays as it is).
bool realTimeAllowed()
{
    bool allowed = false;
    std::thread([&] {
        sched_param p{};
        p.sched_priority = 1;
        allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
    }).join();
    return allowed;
}

int policy() { return sched_getscheduler(0); }

int priority()
{
    sched_param p{};
    sched_getparam(0, &p);
    return p.sched_priority;
}

}  // namespace

// The thread's own scheduling is changed and given back; each case runs on
// a fresh thread so that nothing leaks into the other tests.
TEST(Avrt, AnAudioTaskRaisesTheThreadAndRevertGivesItsPolicyBack)
{
    const bool allowed = realTimeAllowed();
    std::thread([&] {
        const int before = policy();
        DWORD index = 0;
        HANDLE h = AvSetMmThreadCharacteristicsW(u"Pro Audio", &index);
        ASSERT_NE(h, nullptr);
        EXPECT_NE(index, 0u);
        if (allowed) {
            EXPECT_EQ(policy(), SCHED_FIFO);
            const int base = priority();
            EXPECT_TRUE(AvSetMmThreadPriority(h, AVRT_PRIORITY_HIGH));
            EXPECT_GT(priority(), base);
        } else {
            EXPECT_EQ(policy(), before);  // registered, scheduled as before
        }
        EXPECT_TRUE(AvRevertMmThreadCharacteristics(h));
        EXPECT_EQ(policy(), before);
        // The index names the task again for the next registration.
        DWORD again = index;
        HANDLE h2 = AvSetMmThreadCharacteristicsA("pro audio", &again);
        ASSERT_NE(h2, nullptr);
        EXPECT_EQ(again, index);
        EXPECT_TRUE(AvRevertMmThreadCharacteristics(h2));
    }).join();
}

TEST(Avrt, AnOrdinaryTaskLeavesTheSchedulingAlone)
{
    std::thread([] {
        const int before = policy();
        DWORD index = 0;
        HANDLE h = AvSetMmThreadCharacteristicsW(u"Games", &index);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(policy(), before);
        EXPECT_TRUE(AvRevertMmThreadCharacteristics(h));
    }).join();
}

TEST(Avrt, BadArgumentsAreRefusedWithTheirErrors)
{
    DWORD index = 0;
    struct Case {
        const char* task;
        LPDWORD index;
        DWORD error;
    } cases[] = {
        {"No Such Task", &index, ERROR_INVALID_TASK_NAME},
        {nullptr, &index, ERROR_INVALID_PARAMETER},
        {"Audio", nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.task ? c.task : "(null)");
        EXPECT_EQ(AvSetMmThreadCharacteristicsA(c.task, c.index), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    DWORD unknownIndex = 0xBAD;
    EXPECT_EQ(AvSetMmThreadCharacteristicsA("Audio", &unknownIndex), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_TASK_INDEX));

    int notAHandle = 0;
    EXPECT_FALSE(AvRevertMmThreadCharacteristics(&notAHandle));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(AvSetMmThreadPriority(&notAHandle, AVRT_PRIORITY_LOW));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    HANDLE h = AvSetMmThreadCharacteristicsA("Games", &index);
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(AvSetMmThreadPriority(h, AVRT_PRIORITY(3)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(AvRevertMmThreadCharacteristics(h));
    EXPECT_FALSE(AvRevertMmThreadCharacteristics(h));  // given back already
}
