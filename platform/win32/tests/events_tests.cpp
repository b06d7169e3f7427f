// Events and waits of the layer, in one process: reset kinds, wait any and
// wait all, a wake from another thread, and the refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "open_descriptors.h"
#include "windows.h"

namespace {

TEST(Events, AutoResetEventsAreTakenByAWaitAndManualOnesStay)
{
    struct Case {
        BOOL manual, initial;
        DWORD first, second;  // two waits without waiting
    } cases[] = {
        {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
        {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
    };
    for (const auto& c : cases) {
        HANDLE e = CreateEventA(nullptr, c.manual, c.initial, nullptr);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(WaitForSingleObject(e, 0), c.first) << c.manual << c.initial;
        EXPECT_EQ(WaitForSingleObject(e, 0), c.second) << c.manual << c.initial;
        // Set twice, then reset: not signalled, whatever the kind.
        EXPECT_TRUE(SetEvent(e));
        EXPECT_TRUE(SetEvent(e));
        EXPECT_TRUE(ResetEvent(e));
        EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
        // Set twice: an auto-reset event still gives one wait.
        EXPECT_TRUE(SetEvent(e));
        EXPECT_TRUE(SetEvent(e));
        EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(e, 10), c.manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
        EXPECT_TRUE(CloseHandle(e));
    }
}

TEST(Events, WaitAnyGivesTheLowestSignalledAndWaitAllNeedsEveryOne)
{
    HANDLE e[3] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr),
                   CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    SetEvent(e[2]);
    SetEvent(e[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 1);  // manual: still set
    ResetEvent(e[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_TIMEOUT);

    // Two of three: wait all times out and takes nothing.
    SetEvent(e[0]);
    SetEvent(e[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, e, TRUE, 20), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(e[0], 0), WAIT_OBJECT_0);
    SetEvent(e[0]);
    // The third from another thread: the wait ends, and the auto-reset ones are reset.
    std::thread setter([&] { SetEvent(e[2]); });
    EXPECT_EQ(WaitForMultipleObjects(3, e, TRUE, INFINITE), WAIT_OBJECT_0);
    setter.join();
    EXPECT_EQ(WaitForSingleObject(e[0], 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(e[2], 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(e[1], 0), WAIT_OBJECT_0);
    for (HANDLE h : e)
        CloseHandle(h);
}

TEST(Events, OneSetOfAnAutoResetEventReleasesOneWaiter)
{
    HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> woken{0};
    auto waiter = [&] {
        EXPECT_EQ(WaitForSingleObject(e, INFINITE), WAIT_OBJECT_0);
        ++woken;
    };
    std::thread a(waiter), b(waiter);
    SetEvent(e);
    while (woken < 1)
        std::this_thread::yield();
    // The one signal went to one waiter: none is left for anyone else.
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    SetEvent(e);
    a.join();
    b.join();
    EXPECT_EQ(woken, 2);
    CloseHandle(e);
}

TEST(Events, BadHandlesAndArgumentsFailTheWait)
{
    const size_t before = openDescriptors();
    HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    EXPECT_FALSE(CloseHandle(closed));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    int notAHandle = 0;
    struct Case {
        std::vector<HANDLE> handles;
        DWORD error;
    } cases[] = {
        {{closed}, ERROR_INVALID_HANDLE},
        {{e, &notAHandle}, ERROR_INVALID_HANDLE},
        {{INVALID_HANDLE_VALUE}, ERROR_INVALID_HANDLE},
        {{}, ERROR_INVALID_PARAMETER},
        {{e, e}, ERROR_INVALID_PARAMETER},
        {std::vector<HANDLE>(MAXIMUM_WAIT_OBJECTS + 1, e), ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        for (BOOL all : {FALSE, TRUE}) {
            SetLastError(0);
            EXPECT_EQ(WaitForMultipleObjects(DWORD(c.handles.size()), c.handles.data(), all, INFINITE), WAIT_FAILED);
            EXPECT_EQ(GetLastError(), c.error) << c.handles.size();
        }
    }
    EXPECT_EQ(WaitForSingleObject(closed, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(closed));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(ResetEvent(&notAHandle));
    // Named events are not supported.
    EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, "Global\\x"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, u"x"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
    CloseHandle(e);
    EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
