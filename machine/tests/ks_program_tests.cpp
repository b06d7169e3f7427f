// Kernel streaming through the real machine, as the platform's user-mode
// audio stack speaks it: a filter opened by its interface path, pin
// properties (METHOD_NEITHER: the driver copies through the program's
// memory), a render pin created and walked through its states, and a
// program that dies with a pin open.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "ks_client.h"
#include "machine/machine_process.h"
#include "machine/spawn.h"
#include "windows.h"

namespace {

using machine::testing::MachineProcess;
using namespace kstest;

constexpr auto kGiveUp = std::chrono::seconds(30);

struct KsMachine : ::testing::Test {
    MachineProcess m{{"k1"}};
    void SetUp() override
    {
        ASSERT_TRUE(m.ready()) << m.log();
        setenv("OSTREL_MACHINE", m.socketPath().c_str(), 1);
    }
};

TEST_F(KsMachine, AProgramReadsWave1sPinsAndWalksARenderPinThroughItsStates)
{
    std::string path = wave1Path();
    ASSERT_FALSE(path.empty());
    HANDLE filter = open(path);
    ASSERT_NE(filter, INVALID_HANDLE_VALUE) << GetLastError();

    KSPROPERTY ctypes = property(KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES);
    ULONG count = 0;
    DWORD returned = 0;
    ASSERT_TRUE(ks(filter, ctypes, &count, sizeof count, &returned)) << GetLastError();
    EXPECT_EQ(returned, sizeof count);
    ASSERT_GT(count, 1u);
    // A buffer too short for the value, and none at all (the size query).
    uint16_t small = 0;
    EXPECT_FALSE(ks(filter, ctypes, &small, sizeof small, &returned));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_FALSE(ks(filter, ctypes, static_cast<ULONG*>(nullptr), 0, &returned));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MORE_DATA));
    EXPECT_EQ(returned, sizeof count);
    // A property at an address the program does not have.
    EXPECT_FALSE(DeviceIoControl(filter, IOCTL_KS_PROPERTY, reinterpret_cast<void*>(16), sizeof(KSPROPERTY), &count,
                                 sizeof count, &returned, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOACCESS));

    ULONG render = renderPin(filter, count);
    ASSERT_LT(render, count);
    // The render pin's data ranges: the list's header first (a warning that
    // still brings the header back), then the list.
    KSP_PIN ranges = pinProperty(KSPROPERTY_PIN_DATARANGES, render);
    KSMULTIPLE_ITEM header{};
    EXPECT_FALSE(ks(filter, ranges, &header, sizeof header, &returned));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MORE_DATA));
    EXPECT_EQ(returned, sizeof header);
    ASSERT_GT(header.Count, 0u);
    ASSERT_GE(header.Size, sizeof header + header.Count * sizeof(KSDATARANGE));
    std::vector<uint8_t> list(header.Size);
    ASSERT_TRUE(ks(filter, ranges, list.data(), DWORD(list.size()), &returned)) << GetLastError();
    EXPECT_EQ(returned, header.Size);
    KSDATARANGE first;
    std::memcpy(&first, list.data() + sizeof header, sizeof first);
    EXPECT_EQ(first.MajorFormat, KSDATAFORMAT_TYPE_AUDIO);
    EXPECT_GE(first.FormatSize, sizeof(KSDATARANGE));

    HANDLE pin = nullptr;
    ASSERT_EQ(createRenderPin(filter, &pin), DWORD(ERROR_SUCCESS));
    // The pin is the filter's one instance of its factory.
    HANDLE second = nullptr;
    EXPECT_EQ(createRenderPin(filter, &second), DWORD(ERROR_NO_SYSTEM_RESOURCES));
    EXPECT_EQ(state(pin), KSSTATE_STOP);
    EXPECT_TRUE(setState(pin, KSSTATE_ACQUIRE)) << GetLastError();
    EXPECT_EQ(state(pin), KSSTATE_ACQUIRE);
    EXPECT_TRUE(setState(pin, KSSTATE_STOP)) << GetLastError();
    EXPECT_EQ(state(pin), KSSTATE_STOP);
    // A state beyond RUN is refused and changes nothing.
    EXPECT_FALSE(setState(pin, KSSTATE(7)));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(state(pin), KSSTATE_STOP);
    EXPECT_TRUE(CloseHandle(pin));
    EXPECT_TRUE(CloseHandle(filter));
    EXPECT_EQ(m.stop(), 0);
}

TEST_F(KsMachine, APinCreateIsCheckedBeforeItIsSentAndRefusedWithTheFiltersStatus)
{
    HANDLE filter = open(wave1Path());
    ASSERT_NE(filter, INVALID_HANDLE_VALUE);
    PinConnect c = renderConnect(0);
    HANDLE pin = nullptr;
    EXPECT_EQ(KsCreatePin(nullptr, &c.connect, GENERIC_READ, &pin), DWORD(ERROR_INVALID_HANDLE));
    c.format.DataFormat.FormatSize = 1u << 20;
    EXPECT_EQ(KsCreatePin(filter, &c.connect, GENERIC_READ, &pin), DWORD(ERROR_INVALID_PARAMETER));
    // A pin id beyond the filter's factories.
    c = renderConnect(1000);
    EXPECT_EQ(KsCreatePin(filter, &c.connect, GENERIC_READ, &pin), DWORD(ERROR_INVALID_PARAMETER));
    ASSERT_EQ(createRenderPin(filter, &pin), DWORD(ERROR_SUCCESS));
    CloseHandle(pin);
    // A pin is made relative to a filter: a pin's own handle is no filter.
    HANDLE again = nullptr;
    ASSERT_EQ(createRenderPin(filter, &pin), DWORD(ERROR_SUCCESS));
    c = renderConnect(0);
    EXPECT_NE(KsCreatePin(pin, &c.connect, GENERIC_READ, &again), DWORD(ERROR_SUCCESS));
    // The filter's handle may go before its pin's.
    CloseHandle(filter);
    EXPECT_EQ(state(pin), KSSTATE_STOP);
    CloseHandle(pin);
    EXPECT_EQ(m.stop(), 0);
}

TEST_F(KsMachine, ARemovedCardsPinAndFilterFailTheirRequestsAndStillClose)
{
    HANDLE filter = open(wave1Path());
    ASSERT_NE(filter, INVALID_HANDLE_VALUE);
    HANDLE pin = nullptr;
    ASSERT_EQ(createRenderPin(filter, &pin), DWORD(ERROR_SUCCESS));
    ASSERT_TRUE(setState(pin, KSSTATE_ACQUIRE)) << GetLastError();
    EXPECT_EQ(m.control("remove 0"), "ok");
    EXPECT_FALSE(setState(pin, KSSTATE_STOP));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DEVICE_REMOVED));
    HANDLE another = nullptr;
    EXPECT_EQ(createRenderPin(filter, &another), DWORD(ERROR_DEVICE_REMOVED));
    EXPECT_TRUE(CloseHandle(pin));
    EXPECT_TRUE(CloseHandle(filter));
    EXPECT_EQ(m.stop(), 0);
}

// The child of the next test: opens a render pin, takes it to ACQUIRE and
// dies without closing anything. Runs only when started as that child.
TEST(KsChild, DISABLED_OpensARenderPinAndDies)
{
    if (!std::getenv("OSTREL_KS_CHILD"))
        GTEST_SKIP();
    HANDLE filter = open(wave1Path());
    HANDLE pin = nullptr;
    if (filter == INVALID_HANDLE_VALUE || createRenderPin(filter, &pin) != ERROR_SUCCESS ||
        !setState(pin, KSSTATE_ACQUIRE))
        _exit(1);
    _exit(0);
}

TEST_F(KsMachine, AProgramThatDiesWithAPinOpenLeavesTheCardAbleToOpenItAgain)
{
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    pid_t child = machine::testing::spawnProgram(
        {self, "--gtest_filter=KsChild.DISABLED_OpensARenderPinAndDies", "--gtest_also_run_disabled_tests"}, -1, -1,
        {}, [] { setenv("OSTREL_KS_CHILD", "1", 1); });
    ASSERT_GT(child, 0);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << m.log();

    // The machine closes the dead program's handles as it sees its
    // connections end: the pin's one instance comes back, and its stream
    // starts again.
    HANDLE filter = open(wave1Path());
    ASSERT_NE(filter, INVALID_HANDLE_VALUE);
    HANDLE pin = nullptr;
    auto giveUp = std::chrono::steady_clock::now() + kGiveUp;
    DWORD created;
    while ((created = createRenderPin(filter, &pin)) == ERROR_NO_SYSTEM_RESOURCES &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    ASSERT_EQ(created, DWORD(ERROR_SUCCESS));
    EXPECT_TRUE(setState(pin, KSSTATE_ACQUIRE)) << GetLastError();
    EXPECT_TRUE(setState(pin, KSSTATE_STOP));
    CloseHandle(pin);
    CloseHandle(filter);
    EXPECT_EQ(m.stop(), 0);
}

}  // namespace
