// The system object without any machine to talk to, and the debug trace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>

#include "fake_device.h"
#include "thread_probe.h"
#include "quillane/quillane.h"
#include "trace.h"

using namespace Ostrel;
using namespace Ostrel::Enum;

namespace {

// Checks how the process-wide system object behaves when no machine answers on its socket, and the
// error trace on stderr. The fixture points OSTREL_MACHINE at its test path before each body runs
// and closes the object afterwards, so the next apiOpen builds a new one. The trace test uses no
// system object: it drives a Card directly on a fake handle.
class NoMachine : public ::testing::Test {
protected:
    void SetUp() override { setenv("OSTREL_MACHINE", "/nonexistent/quillane-test.sock", 1); }
    void TearDown() override
    {
        // Also runs after tests that have closed the object themselves, which works because a
        // repeated close is allowed.
        apiClose();
        unsetenv("OSTREL_MACHINE");
        unsetenv("OSTREL_API_TRACE");
    }
};

TEST_F(NoMachine, OpensWithNoCard)
{
    ISystem& s = apiOpen();
    EXPECT_EQ(s.getAmount(), 0u);
    EXPECT_FALSE(s.isCardIndexValid(0));
    EXPECT_THROW(s[0], std::out_of_range);
    const ISystem& c = s;
    EXPECT_THROW(c[0], std::out_of_range);
    s.update();
    EXPECT_EQ(s.getAmount(), 0u);
}

TEST_F(NoMachine, OneObjectUntilClosed)
{
    ISystem* first = &apiOpen();
    EXPECT_EQ(&apiOpen(), first);
    // 4 differs from the default of 10, so reading 10 later shows that the setting went with the
    // old object. Comparing addresses would not show it, as a new object may reuse the old
    // address.
    ASSERT_EQ(first->setVumetersPollingRate(4), Success);
    apiClose();
    apiClose();  // harmless
    unsigned long n = 0;
    apiOpen().getVumetersPollingRate(&n);
    EXPECT_EQ(n, 10u);  // a new object with the defaults
}

TEST_F(NoMachine, SubscriptionsWithNoCardStillStartAndStop)
{
    ISystem& s = apiOpen();
    // Taken after apiOpen, so the difference below leaves out threads that opening may have
    // started.
    std::set<pid_t> before = quillane_test::processThreads();
    EXPECT_EQ(s.subscribe(GpiStateChanged, [](fetchReturn_) {}), Subscribed);
    std::set<pid_t> started;
    for (pid_t id : quillane_test::processThreads())
        if (!before.count(id))
            started.insert(id);
    ASSERT_EQ(started.size(), 1u) << "the event thread";
    apiClose();  // stops the thread first
    EXPECT_TRUE(quillane_test::waitForThreadEnd(*started.begin()));
}

TEST(ApiTrace, OffByDefaultOnWithTheVariable)
{
    quillane_test::FakeDeviceScope scope;
    quillane_test::FakeCard fake;
    fake.removed = true;
    Card card(0, fake.handle());
    unsigned long bus;

    unsetenv("OSTREL_API_TRACE");
    testing::internal::CaptureStderr();
    EXPECT_EQ(card.getBusNumber(&bus), IoctlFailed);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    setenv("OSTREL_API_TRACE", "1", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(card.getBusNumber(&bus), IoctlFailed);
    std::string out = testing::internal::GetCapturedStderr();
    unsetenv("OSTREL_API_TRACE");
    // ERROR_DEVICE_REMOVED is 1617 (0x651)
    EXPECT_EQ(out.rfind("###### Quillane / Error 0x0651 : ", 0), 0u) << out;
    EXPECT_EQ(out.back(), '\n');
}

}  // namespace
