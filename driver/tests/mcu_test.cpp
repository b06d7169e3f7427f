// The microcontroller handshake on the virtual clock: results, delays and
// log lines under the simulated faults, and the page commands' checks.
#include <gtest/gtest.h>

#include "card_rig.h"
#include "control/mcu_ostrel.h"
#include "nthost/log.h"
#include "sim/registers.h"

using namespace rig;

namespace {


class Microcontroller : public ::testing::Test {
protected:
    LayerScope layer;
    CardRig k1{k1Config()};
    void SetUp() override
    {
        ASSERT_EQ(k1.start(), STATUS_SUCCESS);
        nthost::log::clear();
    }
    McuOstrel& mcu() { return k1.card()->mcu(); }

    // Runs one page read and returns its result; elapsedNs gets the time it took.
    LONG readPage(int64_t* elapsedNs)
    {
        const int64_t start = nthost::clock::nowNs();
        LONG result = mcu().processCommand(0x618 << 8 | McuOstrel::kReadPage);
        *elapsedNs = nthost::clock::nowNs() - start;
        return result;
    }
};

TEST_F(Microcontroller, CompletedCommandReturnsZero)
{
    int64_t elapsed = 0;
    EXPECT_EQ(readPage(&elapsed), kMcuOk);
    // Acknowledged after 8 us (8 polls of 1 us), busy for the 1.5 ms page
    // read (15 waits of 100 us), then the final 1 ms.
    EXPECT_EQ(elapsed, 8 * 1'000 + 15 * 100'000 + 1'000'000);
    EXPECT_TRUE(nthost::log::messages().empty());
}

TEST_F(Microcontroller, SilentMicrocontrollerIsNotAcknowledgedAfterAboutThreeMilliseconds)
{
    k1.sim().setMcuFault(sim::McuFault::Silent);
    int64_t elapsed = 0;
    EXPECT_EQ(readPage(&elapsed), kMcuNoAnswer);
    EXPECT_EQ(elapsed, 3000 * 1'000);  // every one of the 3000 polls of 1 us
    EXPECT_TRUE(nthost::log::contains(":: McuOstrel::processCommand() : command 0x10 not acked : status: 0xffffffff\n"));
}

TEST_F(Microcontroller, RefusalWaitsForTheFailureCode)
{
    sim::McuTiming timing = k1.sim().mcuTiming();
    timing.acknowledgeNs = 1'000;
    timing.refusalCodeNs = 40'000;
    k1.sim().setMcuTiming(timing);
    k1.sim().setMcuFault(sim::McuFault::Refuse, 0x30);
    int64_t elapsed = 0;
    EXPECT_EQ(readPage(&elapsed), kMcuRefused);
    // Refused at the first poll of 1 us; the code comes after 40 us (4 waits of 10 us).
    EXPECT_EQ(elapsed, 1'000 + 4 * 10'000);
    EXPECT_TRUE(nthost::log::messages().empty());
}

TEST_F(Microcontroller, FailureAfterCompletionIsLoggedWithBothRegisters)
{
    k1.sim().setMcuFault(sim::McuFault::Fail, 0x30);
    int64_t elapsed = 0;
    EXPECT_EQ(readPage(&elapsed), kMcuFailed);
    EXPECT_TRUE(nthost::log::contains(
        "::McuOstrel::processCommand() : cmd 0x10 FAILED (cmd status= 0x00001001, fails reg= 0x00000030)"));
}

TEST_F(Microcontroller, BusyForTooLongGivesUpWithoutLog)
{
    sim::McuTiming timing = k1.sim().mcuTiming();
    timing.pageReadNs = 400'000'000;  // beyond 3000 waits of 100 us
    k1.sim().setMcuTiming(timing);
    int64_t elapsed = 0;
    EXPECT_EQ(readPage(&elapsed), kMcuNoAnswer);
    EXPECT_EQ(elapsed, 8 * 1'000 + 3000 * 100'000);  // acknowledged, then all 3000 waits
    EXPECT_TRUE(nthost::log::messages().empty());
}

TEST_F(Microcontroller, FailuresBecomeUnsuccessfulRequests)
{
    for (sim::McuFault fault : {sim::McuFault::Silent, sim::McuFault::Refuse, sim::McuFault::Fail}) {
        k1.sim().setMcuFault(fault, 0x30, 1);
        std::vector<uint8_t> into(4);
        Reply r = k1.send(request(6, 0x400000, 4, 0, ULONG64(ULONG_PTR(into.data()))));
        EXPECT_EQ(r.status, STATUS_UNSUCCESSFUL);
        EXPECT_EQ(r.information, 0u);
    }
    k1.sim().setMcuFault(sim::McuFault::None);
    std::vector<uint8_t> into(4);
    EXPECT_EQ(k1.send(request(6, 0x400000, 4, 0, ULONG64(ULONG_PTR(into.data())))).status, STATUS_SUCCESS);
}

TEST_F(Microcontroller, PageCommandsCheckAddressAndLength)
{
    using namespace sim::reg;
    const uint64_t commands = k1.sim().stats().mcuCommands;
    const uint32_t commandRegister = k1.user(kMcu + kMcuCommand);
    const uint32_t statusRegister = k1.user(kMcu + kMcuStatus);
    EXPECT_EQ(mcu().writeFlashPage(0x618010, 16, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(mcu().writeFlashPage(0x618000, 4097, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(mcu().readFlashPage(0x618000, 4097, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(k1.sim().stats().mcuCommands, commands);
    EXPECT_EQ(k1.user(kMcu + kMcuCommand), commandRegister);
    EXPECT_EQ(k1.user(kMcu + kMcuStatus), statusRegister);

    // A read ignores the low 12 bits of the address.
    ULONG read = 0;
    EXPECT_EQ(mcu().readFlashPage(0x618010, 16, &read), STATUS_SUCCESS);
    EXPECT_EQ(read, 16u);
    EXPECT_EQ(k1.user(kMcu + kMcuCommand), 0x61810u);
    ULONG written = 0;
    EXPECT_EQ(mcu().writeFlashPage(0x400000, 100, &written), STATUS_SUCCESS);
    EXPECT_EQ(written, 100u);
    EXPECT_EQ(k1.user(kMcu + kMcuCommand), 0x4000Au);
}

TEST(McuRegisters, AreGivenOnce)
{
    McuOstrel mcu;
    volatile UCHAR block[32] = {};
    EXPECT_EQ(mcu.setRegisters(nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(mcu.setRegisters(block), STATUS_SUCCESS);
    EXPECT_EQ(mcu.setRegisters(block), STATUS_INVALID_STATE_TRANSITION);
    mcu.reset();
    EXPECT_FALSE(mcu.ready());
}

}  // namespace
