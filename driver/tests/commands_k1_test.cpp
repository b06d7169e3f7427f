// Every command of the table on the Ostrel-K1, checked against the card's
// registers (flash, clock and start-up commands have files of their own).
#include <gtest/gtest.h>

#include <vector>

#include "card_rig.h"
#include "sim/registers.h"

using namespace rig;
using namespace ostrel;

namespace {

// Sends control requests to a simulated card and compares the reply bytes with the simulator's
// registers, with the configured identity or with values set just before. The fixture starts a new
// card for each test, and its ok() helpers expect success with a 512-byte reply, so tests call
// k1.send() directly where a refusal is expected. Payload starts at byte 8 of the reply, and
// zeroOutside() checks that nothing else was written. The identity values differ from one another,
// so a command that returned a neighbouring field would fail. Tests that need another
// configuration build their own card instead of using the fixture.
sim::CardConfig identityConfig()
{
    sim::CardConfig c = k1Config();
    c.busNumber = 3;
    c.slot = 7;
    c.vendorId = 0x1234;
    c.deviceId = 0x5678;
    c.subsystemVendorId = 0x9ABC;
    c.subsystemExtraBits = 0x1F;
    c.serialNumber = 0x0123456789;
    return c;
}

class K1Commands : public ::testing::Test {
protected:
    // Must stay above k1: members are built in declaration order and destroyed in reverse, so the
    // card is created inside the layer and is gone before the layer ends.
    LayerScope layer;
    CardRig k1{identityConfig()};
    // A fatal failure here makes gtest skip the test body, so no test runs against a card that did
    // not start.
    void SetUp() override { ASSERT_EQ(k1.start(), STATUS_SUCCESS); }

    // Uses EXPECT because gtest's ASSERT macros need a function returning void. A test therefore
    // carries on with the failed reply, and later checks may fail as a consequence.
    Reply ok(const CommandRequest& r)
    {
        Reply reply = k1.send(r);
        EXPECT_EQ(reply.status, STATUS_SUCCESS) << "command " << r.command;
        EXPECT_EQ(reply.information, 512u);
        return reply;
    }
    // Covers commands that need two arguments at most. A command that carries a pointer has to
    // build its request and use the overload above.
    Reply ok(ULONG command, ULONG arg0 = 0, ULONG arg1 = 0) { return ok(request(command, arg0, arg1)); }
};

TEST_F(K1Commands, HwLatencyAcceptsEightToNinetySix)
{
    EXPECT_EQ(ok(CmdGetHwLatency).u32(8), 16u);  // 256-byte payload, 16 bytes per frame
    struct Case {
        ULONG value;
        NTSTATUS status;
    } cases[] = {{7, STATUS_INVALID_PARAMETER}, {97, STATUS_INVALID_PARAMETER}, {0xFFFFFFFF, STATUS_INVALID_PARAMETER},
                 {8, STATUS_SUCCESS},           {96, STATUS_SUCCESS},           {40, STATUS_SUCCESS}};
    // Follows the last accepted value. The refused values come first and must leave the starting
    // 16 in place; then 8, 96 and 40 must each read back.
    ULONG expected = 16;
    for (const Case& c : cases) {
        EXPECT_EQ(k1.send(CmdSetHwLatency, c.value).status, c.status) << c.value;
        if (NT_SUCCESS(c.status))
            expected = c.value;
        EXPECT_EQ(ok(CmdGetHwLatency).u32(8), expected);
    }
}

TEST_F(K1Commands, HwLatencyIsRefusedWhileAStreamIsOpen)
{
    ASSERT_EQ(k1.openStream(false, 48000), STATUS_SUCCESS);
    // 7 and 97 are out of range, yet they too answer "in use": the open stream is checked before
    // the value.
    for (ULONG value : {7u, 8u, 50u, 97u})
        EXPECT_EQ(k1.send(CmdSetHwLatency, value).status, STATUS_RESOURCE_IN_USE) << value;
    EXPECT_EQ(ok(CmdGetHwLatency).u32(8), 16u);
    k1.closeStream(false);
    EXPECT_EQ(k1.send(CmdSetHwLatency, 50).status, STATUS_SUCCESS);
}

TEST_F(K1Commands, IdentityComesFromConfigurationSpaceAndDeviceProperties)
{
    Reply r = ok(CmdGetBusNumber);
    EXPECT_EQ(r.u32(8), 3u);
    EXPECT_TRUE(r.zeroOutside(8, 12));
    // The subsystem id is built from two parts: 2 << 5 gives 0x40, and the extra bits 0x1F fill
    // the low five bits, so 0x5F is expected.
    struct Case {
        ULONG command;
        uint16_t value;
    } cases[] = {{CmdGetPciDeviceId, 0x5678},
                 {CmdGetPciVendorId, 0x1234},
                 {CmdGetPciSubVendorId, 0x9ABC},
                 {CmdGetPciSubSystemId, uint16_t(2 << 5 | 0x1F)}};
    for (const Case& c : cases) {
        r = ok(c.command);
        EXPECT_EQ(r.u16(8), c.value) << c.command;
        EXPECT_TRUE(r.zeroOutside(8, 10)) << c.command;
    }
}

TEST_F(K1Commands, SerialNumberIsTheProductionPageBigEndian)
{
    Reply r = ok(CmdGetSerialNumber);
    // The five serial bytes are widened to 64 bits, so bytes 13 to 15 of the reply are zero
    // although they lie inside the field.
    EXPECT_EQ(r.u64(8), 0x0123456789ull);
    EXPECT_TRUE(r.zeroOutside(8, 16));
}

TEST_F(K1Commands, GpioAmountStatesAndOutputs)
{
    Reply r = ok(CmdGetGpioAmount);
    EXPECT_EQ(r.u32(8), 2u);
    EXPECT_EQ(r.u32(12), 2u);

    // The outputs are switched in opposite directions, so a write that disturbed the other output
    // would show up.
    ok(CmdSetGpo, 1, 7);  // any non-zero state is on
    EXPECT_TRUE(k1.sim().gpo(1));
    EXPECT_FALSE(k1.sim().gpo(0));
    ok(CmdSetGpo, 0, 1);
    ok(CmdSetGpo, 1, 0);
    EXPECT_TRUE(k1.sim().gpo(0));
    EXPECT_FALSE(k1.sim().gpo(1));

    // The first argument is the kind and the second the index. The reply echoes both at 8 and 12
    // and puts the state at 16.
    r = ok(CmdGetGpioState, 0, 0);  // GPO 0
    EXPECT_EQ(r.u32(8), 0u);
    EXPECT_EQ(r.u32(12), 0u);
    EXPECT_EQ(r.u32(16), 1u);
    EXPECT_TRUE(r.zeroOutside(8, 20));

    k1.sim().setGpi(1, true);
    r = ok(CmdGetGpioState, 5, 1);  // any non-zero kind is a GPI, echoed as sent
    EXPECT_EQ(r.u32(8), 5u);
    EXPECT_EQ(r.u32(12), 1u);
    EXPECT_EQ(r.u32(16), 1u);
    // GPI 0 is off while GPI 1 and GPO 0 are on, so mixing up either the index or the kind would
    // return 1 here.
    EXPECT_EQ(ok(CmdGetGpioState, 1, 0).u32(16), 0u);

    // Index 2 is the first one past the two inputs and two outputs reported above.
    EXPECT_EQ(k1.send(CmdSetGpo, 2, 1).status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(k1.send(CmdGetGpioState, 1, 2).status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(k1.send(CmdGetGpioState, 0, 2).status, STATUS_INVALID_PARAMETER);
}

TEST_F(K1Commands, HardwareUnitsStartWithTheMicrocontrollerVersion)
{
    Reply r = ok(CmdGetHwUnits);
    using namespace sim::reg;
    EXPECT_EQ(r.u32(8), k1.user(kControl + kCtlDesignId));
    EXPECT_EQ(r.u32(12), k1.user(kControl + kCtlVersion));
    EXPECT_EQ(r.u32(16), k1.user(kMixer + kUnitVersion));
    EXPECT_EQ(r.u32(20), k1.user(kAmpIn + kUnitVersion));
    EXPECT_EQ(r.u32(24), k1.user(kAmpOut + kUnitVersion));
    EXPECT_EQ(r.u32(28), k1.user(kMcu + kMcuVersion));
    EXPECT_EQ(r.u32(32), 231u);
    EXPECT_EQ(r.u8(36), 0u);
    EXPECT_TRUE(r.zeroOutside(8, 37));
    // The comparisons above would also hold if both sides read zero; these two checks rule that
    // out for the design id and the microcontroller version.
    EXPECT_NE(r.u32(8), 0u);
    EXPECT_NE(r.u32(28), 0u);
}

TEST(K1CommandsFactoryImage, HardwareUnitsReportTheFactoryImage)
{
    LayerScope layer;
    sim::CardConfig c = k1Config();
    // Both fields are set to values the fixture card does not report, so the build at byte 32 and
    // the flag at byte 36 are seen to follow the configuration.
    c.factoryImage = true;
    c.fpgaBuild = 250;
    CardRig k1{c};
    ASSERT_EQ(k1.start(), STATUS_SUCCESS);
    Reply r = k1.send(CmdGetHwUnits);
    EXPECT_EQ(r.u32(32), 250u);
    EXPECT_EQ(r.u8(36), 1u);
}

TEST_F(K1Commands, RegisterDumpFollowsTheBlockLayout)
{
    using namespace sim::reg;
    // Gives words 24, 124 and 125 known non-zero contents before the dump. Output 1 is bit 1 of
    // its register, hence the 2 expected in word 125.
    k1.sim().setGpi(0, true);
    ok(CmdSetGpo, 1, 1);
    ok(CmdSetControlWord, 0xCAFE0001);
    Reply r = ok(CmdDumpRegisters);
    // Word i lies at byte 8 + 4i. The last one checked, 125, starts at byte 508 and so ends
    // exactly at the end of the 512-byte reply.
    auto word = [&](unsigned i) { return r.u32(8 + 4 * i); };
    for (unsigned i = 0; i < 8; ++i) {
        if (i == 6)
            continue;  // register 6 is a running clock
        EXPECT_EQ(word(i), k1.user(kMcu + 4 * i)) << "mcu " << i;
    }
    // Register bounds are inclusive, and the rows leave no gap between words: control 0x00 to 0x40
    // is 17 registers, words 8 to 24, so the next row starts at 25. Registers can be skipped
    // between rows, as meter 0x08 is, so a word number cannot be worked out from the register
    // address alone.
    struct Range {
        unsigned firstWord;
        uint32_t firstRegister, lastRegister;
    } ranges[] = {
        {8, kControl + 0x00, kControl + 0x40}, {25, kControl + 0x100, kControl + 0x104},
        {27, kMixer + 0x00, kMixer + 0x84},    {61, kCodec + 0x00, kCodec + 0x10},
        {66, kAmpIn + 0x00, kAmpIn + 0x28},    {77, kAmpOut + 0x00, kAmpOut + 0x28},
        {88, kMeters + 0x00, kMeters + 0x04},  {90, kMeters + 0x0C, kMeters + 0x88},
        {122, kMeters + 0x8C, kMeters + 0x90}, {124, kGpio + 0x00, kGpio + 0x00},
        {125, kGpio + 0x08, kGpio + 0x08},
    };
    for (const Range& range : ranges) {
        unsigned w = range.firstWord;
        for (uint32_t reg = range.firstRegister; reg <= range.lastRegister; reg += 4, ++w)
            EXPECT_EQ(word(w), k1.user(reg)) << "word " << w << " register 0x" << std::hex << reg;
    }
    EXPECT_EQ(word(24), 0xCAFE0001u);  // the control word
    EXPECT_EQ(word(124), 1u);          // GPI 0
    EXPECT_EQ(word(125), 2u);          // GPO 1
}

TEST_F(K1Commands, ConverterHasItsOwnSetAndGet)
{
    using namespace sim::reg;
    ok(CmdSetAsrc, 1);
    // The register holds the bypass, the inverse of the command's value: switching the converter
    // on writes 0.
    EXPECT_EQ(k1.user(kCodec + kCodecBypass), 0u);
    Reply r = ok(CmdGetAsrc);
    EXPECT_EQ(r.u8(8), 1u);
    EXPECT_TRUE(r.zeroOutside(8, 9));
    ok(CmdSetAsrc, 0x100);  // only the low byte counts: off
    EXPECT_EQ(k1.user(kCodec + kCodecBypass), 1u);
    EXPECT_EQ(ok(CmdGetAsrc).u8(8), 0u);
}

// Commands that set one register to arg0 and read it back as a u32 at 8.
TEST_F(K1Commands, WordRegistersAreSetAndReadBack)
{
    using namespace sim::reg;
    struct Case {
        const char* what;
        ULONG set, get;
        uint32_t reg;
        ULONG value;
    } cases[] = {
        {"control word (control 0x40)", CmdSetControlWord, CmdGetControlWord, kControl + kCtlControlWord, 0x89ABCDEF},
        // not the power-on value
        {"clip threshold (meter 0x8C)", CmdSetClipThreshold, CmdGetClipThreshold, kMeters + kMeterThreshold,
         0x40000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ok(c.set, c.value);
        // Reading the register directly catches a set and a get that agree with each other but use
        // the wrong register.
        EXPECT_EQ(k1.user(c.reg), c.value);
        Reply r = ok(c.get);
        EXPECT_EQ(r.u32(8), c.value);
        EXPECT_TRUE(r.zeroOutside(8, 12));
    }
}

TEST_F(K1Commands, PortConfigurationPacksItsBytes)
{
    using namespace sim::reg;
    CommandRequest set = request(CmdSetPortConfig);
    // bytes 8-11 index 1, 12 enable, 13 flag, 14 field A, 15 field B
    set.arg0 = 1;
    // Enable is sent as 2 and the flag as 5 to show that any non-zero byte counts as on: each
    // becomes a single bit in the register and reads back as 1.
    set.arg1 = 0x34 << 24 | 0x12 << 16 | 0x05 << 8 | 0x02;
    ok(set);
    // The card adds its running flag (bit 25) to an enabled port.
    EXPECT_EQ(k1.user(kControl + kCtlPortConfig0 + 4) & ~kPortRunning, 0x81123400u);
    EXPECT_EQ(k1.user(kControl + kCtlPortConfig0), 0u);

    // The reply has a status byte at 14 that the request lacks, so fields A and B move from 14 and
    // 15 to 15 and 16.
    Reply r = ok(CmdGetPortConfig, 1);
    EXPECT_EQ(r.u32(8), 1u);
    EXPECT_EQ(r.u8(12), 1u);     // enable
    EXPECT_EQ(r.u8(13), 1u);     // flag
    EXPECT_EQ(r.u8(14), 1u);     // status: the port runs while enabled
    EXPECT_EQ(r.u8(15), 0x12u);  // field A
    EXPECT_EQ(r.u8(16), 0x34u);  // field B
    EXPECT_EQ(r.u8(17), 0u);
    EXPECT_TRUE(r.zeroOutside(8, 18));

    set.arg0 = 2;
    EXPECT_EQ(k1.send(set).status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(k1.send(CmdGetPortConfig, 2).status, STATUS_INVALID_PARAMETER);
}

TEST_F(K1Commands, OptionsAreZeroWithoutTheMicrophoneBoard)
{
    Reply r = ok(CmdGetOptions);
    EXPECT_EQ(r.u32(8), 0u);
    // The range is empty, so no byte is exempt and the whole reply must be zero.
    EXPECT_TRUE(r.zeroOutside(0, 0));
}

TEST(K1CommandsMic, OptionsReportTheMicrophoneBoard)
{
    LayerScope layer;
    CardRig k1{k1Config(true)};
    ASSERT_EQ(k1.start(), STATUS_SUCCESS);
    Reply r = k1.send(CmdGetOptions);
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.u32(8), 1u);
    EXPECT_TRUE(r.zeroOutside(8, 12));
}

// ---- level indicators ------------------------------------------------------------

std::vector<ChannelIndicator> indicatorsBuffer(size_t n)
{
    // The filler makes a record the driver did not write distinguishable from one it set to zero.
    return std::vector<ChannelIndicator>(n, {0xEE, 0xEE, 0xEE, 0xEE});
}

TEST_F(K1Commands, IndicatorsReportSamplesElapsedBetweenRequests)
{
    auto records = indicatorsBuffer(16);
    // The count goes in the first argument and the buffer address in the third. The records are
    // written to that buffer; the reply itself carries only the elapsed samples and the address.
    auto ask = [&] { return ok(request(CmdGetChannelIndicators, 16, 0, ULONG64(ULONG_PTR(records.data())))); };
    k1.sim().advance(300);
    Reply first = ask();
    EXPECT_EQ(first.u32(8), 300u);  // from 0 at start-up
    EXPECT_EQ(first.u64(16), ULONG64(ULONG_PTR(records.data())));
    EXPECT_TRUE(first.zeroOutside(8, 24));
    k1.sim().advance(1000);
    EXPECT_EQ(ask().u32(8), 1000u);
    // Each successful request remembers the counter it read, so asking again without advancing the
    // card gives 0.
    EXPECT_EQ(ask().u32(8), 0u);
}

TEST_F(K1Commands, IndicatorsAfterTheCounterWrappedCountTheWrappedDifference)
{
    auto records = indicatorsBuffer(4);
    k1.sim().advance(500);
    // The counter now stands at 500, and 500 - 0xFFFFFC18 in 32-bit unsigned arithmetic is 1500:
    // 1000 samples up to the wrap and 500 after it.
    k1.card()->rememberIndicatorCounter(0xFFFFFC18);  // 1000 samples before the wrap
    Reply r = ok(request(CmdGetChannelIndicators, 4, 0, ULONG64(ULONG_PTR(records.data()))));
    EXPECT_EQ(r.u32(8), 1500u);
}

TEST_F(K1Commands, IndicatorRecordsCarryMeterRegistersAndTheGainMirror)
{
    using namespace sim::reg;
    k1.sim().setInput(0, sim::InputSignal::sine(1000, -6));
    k1.sim().advance(4800);
    ASSERT_TRUE(k1.card()->setExternalInGain(1, 777));  // physical input 1: entry 5
    auto records = indicatorsBuffer(16);
    ok(request(CmdGetChannelIndicators, 16, 0, ULONG64(ULONG_PTR(records.data()))));
    EXPECT_GT(records[4].peak, 0u);   // physical input 0 carries the sine
    EXPECT_EQ(records[6].peak, 0u);   // input 2 is silent
    EXPECT_EQ(records[5].gainCode, 777u);
    EXPECT_EQ(records[0].gainCode, 901u);
    for (const ChannelIndicator& rec : records)
        EXPECT_LE(rec.clip, 1u);
}

TEST_F(K1Commands, IndicatorsBeyondTheSixteenChannelsStayZero)
{
    auto records = indicatorsBuffer(20);
    Reply r = ok(request(CmdGetChannelIndicators, 20, 0, ULONG64(ULONG_PTR(records.data()))));
    EXPECT_EQ(r.u64(16), ULONG64(ULONG_PTR(records.data())));
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(records[i].gainCode, 901u) << i;
    // Surplus records are cleared, not skipped: the 0xEE filler must be gone from all four fields.
    for (size_t i = 16; i < 20; ++i) {
        EXPECT_EQ(records[i].levelAccumulator, 0u) << i;
        EXPECT_EQ(records[i].peak, 0u) << i;
        EXPECT_EQ(records[i].clip, 0u) << i;
        EXPECT_EQ(records[i].gainCode, 0u) << i;
    }
}

// No card has more than 256 records (before and after the gain for the 64
// inputs and 64 outputs of the largest card): a larger count is refused
// before the requester's memory or the card is touched, so a request for
// millions of records cannot hold the card.
TEST_F(K1Commands, IndicatorCountsBeyondAnyCardAreRefused)
{
    // One record more than the largest accepted count, so records[256] acts as a guard that must
    // keep its filler even when 256 records are requested.
    auto records = indicatorsBuffer(257);
    const ULONG64 pointer = ULONG64(ULONG_PTR(records.data()));
    k1.sim().advance(700);
    for (ULONG count : {257u, 16u * 1024 * 1024, 0xFFFFFFFFu}) {
        Reply r = k1.send(request(CmdGetChannelIndicators, count, 0, pointer));
        EXPECT_EQ(r.status, STATUS_INVALID_PARAMETER) << count;
        EXPECT_EQ(r.information, 0u);
        EXPECT_EQ(records[0].gainCode, 0xEEu) << count;
        EXPECT_EQ(records[256].gainCode, 0xEEu) << count;
    }
    // The largest count still works as below it: all zeroed, 16 filled, and
    // the refused requests took no samples.
    Reply r = ok(request(CmdGetChannelIndicators, 256, 0, pointer));
    EXPECT_EQ(r.u32(8), 700u);
    EXPECT_EQ(records[15].gainCode, 901u);
    EXPECT_EQ(records[16].gainCode, 0u);
    EXPECT_EQ(records[255].gainCode, 0u);
    EXPECT_EQ(records[256].gainCode, 0xEEu);
}

TEST_F(K1Commands, ClipFlagsFollowTheThreshold)
{
    using namespace sim::reg;
    ok(CmdSetClipThreshold, 0x10000000);  // about -18 dBFS
    // The threshold is an eighth of full scale, so a sine at -1 dB passes it while the silent
    // input 0 stays below.
    k1.sim().setInput(1, sim::InputSignal::sine(1000, -1));
    k1.sim().advance(4800);
    auto records = indicatorsBuffer(16);
    ok(request(CmdGetChannelIndicators, 16, 0, ULONG64(ULONG_PTR(records.data()))));
    EXPECT_EQ(records[5].clip, 1u);  // physical input 1
    EXPECT_EQ(records[4].clip, 0u);
}

}  // namespace
