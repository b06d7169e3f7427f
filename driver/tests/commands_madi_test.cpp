// The command table on the 64-channel class (model codes 1 and 0): the
// operations it lacks fail as not implemented, the rest behave as on
// every card.
#include <gtest/gtest.h>

#include <vector>

#include "card_rig.h"
#include "sim/registers.h"

using namespace rig;
using namespace ostrel;

namespace {

// Runs the command table against a simulated 64-channel card, once for each of two model codes,
// and then checks the card's default register programming and endpoint list. The fixture puts the
// test parameter and a known serial number into the configuration before it builds and starts the
// card, so each test begins with a fresh one. The layer is declared before the card pointer and
// therefore outlives the card. The two plain tests at the end use the default configuration and
// call the card object directly, without control requests.
class MadiCommands : public ::testing::TestWithParam<unsigned> {
protected:
    LayerScope layer;
    std::unique_ptr<CardRig> madi;
    void SetUp() override
    {
        sim::CardConfig c = madiConfig();
        c.modelCode = GetParam();
        c.serialNumber = 0xABCDEF0123;
        madi = std::make_unique<CardRig>(c);
        ASSERT_EQ(madi->start(), STATUS_SUCCESS);
    }
};

TEST_P(MadiCommands, MissingOperationsAreNotImplemented)
{
    std::vector<ChannelIndicator> records(4);
    const ULONG64 pointer = ULONG64(ULONG_PTR(records.data()));
    for (ULONG code : {CmdGetGpioAmount, CmdSetGpo, CmdGetGpioState, CmdGetCurrentClock, CmdGetSyncAvailable,
                       CmdGetSyncLock, CmdGetHwUnits, CmdDumpRegisters, CmdSetAsrc, CmdGetAsrc, CmdSetControlWord,
                       CmdGetControlWord, CmdSetPortConfig, CmdGetPortConfig, CmdGetChannelIndicators,
                       CmdSetClipThreshold, CmdGetClipThreshold}) {
        // The indicator request gets a real buffer, so its refusal cannot be mistaken for a bad
        // pointer.
        Reply r = madi->send(request(code, 0, 0, code == CmdGetChannelIndicators ? pointer : 0));
        EXPECT_EQ(r.status, STATUS_NOT_IMPLEMENTED) << code;
        EXPECT_EQ(r.information, 0u) << code;
    }
}

TEST_P(MadiCommands, CommonCommandsWork)
{
    EXPECT_STREQ(madi->card()->modelName(), "MADI");

    Reply r = madi->send(CmdGetSamplingRate);
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.u32(8), 48000u);

    // 64 channels: 256 bytes per frame, a 256-byte payload gives one frame.
    r = madi->send(CmdGetHwLatency);
    // The computed single frame is not what the card reports: the answer is 8, the lowest latency
    // the set command accepts on the K1.
    EXPECT_EQ(r.u32(8), 8u);

    r = madi->send(CmdGetSerialNumber);
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.u64(8), 0xABCDEF0123ull);

    r = madi->send(CmdGetPciSubSystemId);
    // The low five bits are zero on this card, so model code 1 gives 0x20 and code 0 gives 0.
    EXPECT_EQ(r.u16(8), uint16_t(GetParam() << 5));

    r = madi->send(CmdGetOptions);
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.u32(8), 0u);

    EXPECT_EQ(madi->send(CmdSetHwLatency, 40).status, STATUS_SUCCESS);
    EXPECT_EQ(madi->send(CmdGetHwLatency).u32(8), 40u);
}

TEST_P(MadiCommands, RateLockOnlyAtTheFixedRate)
{
    EXPECT_EQ(madi->send(CmdLockSamplingRate, 48000).status, STATUS_SUCCESS);
    EXPECT_EQ(madi->send(CmdGetLockedSamplingRate).u32(8), 48000u);
    // Another rate needs the clock source, which this class cannot tell.
    EXPECT_EQ(madi->send(CmdLockSamplingRate, 96000).status, STATUS_UNSUCCESSFUL);
    // The failed request also drops the earlier lock: the locked rate reads 0, not the 48000 set
    // before.
    EXPECT_EQ(madi->send(CmdGetLockedSamplingRate).u32(8), 0u);
}

TEST_P(MadiCommands, PrioritiesGoToTheMicrocontroller)
{
    CommandRequest set = request(CmdSetClockPriorities);
    set.arg0 = 0x000103;  // priorities 3, 1, 0
    ASSERT_EQ(madi->send(set).status, STATUS_SUCCESS);
    // Each priority takes four bits, the first one lowest: 3 | 1 << 4 | 0 << 8 is 0x013.
    EXPECT_EQ(madi->user(sim::reg::kMcu + sim::reg::kMcuPriorities), 0x013u);
    Reply r = madi->send(CmdGetClockPriorities);
    EXPECT_EQ(r.u8(8), 3u);
    EXPECT_EQ(r.u8(9), 1u);
    EXPECT_EQ(r.u8(10), 0u);
}

TEST_P(MadiCommands, FlashIdentityAndStartupCommandsWork)
{
    std::vector<uint8_t> production = {1, 2, 3, 4, 5, 6, 7};
    const ULONG64 source = ULONG64(ULONG_PTR(production.data()));
    // The same write is sent before and after the key, so the key alone accounts for the different
    // result.
    EXPECT_EQ(madi->send(request(CmdWriteFlash, kProductionPage, 7, 0, source)).status, STATUS_MEDIA_WRITE_PROTECTED);
    ASSERT_EQ(madi->send(CmdSetFlashWriteKey, kTestGuard).status, STATUS_SUCCESS);
    Reply r = madi->send(request(CmdWriteFlash, kProductionPage, 7, 0, source));
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.u32(12), 7u);
    std::vector<uint8_t> back(7);
    r = madi->send(request(CmdReadFlash, kProductionPage, 7, 0, ULONG64(ULONG_PTR(back.data()))));
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(back, production);
    // The first five bytes just written replace the configured serial number, so the command
    // reflects the flash page as it is now, not as it was at start.
    EXPECT_EQ(madi->send(CmdGetSerialNumber).u64(8), 0x0102030405ull);

    EXPECT_EQ(madi->send(CmdGetBusNumber).u32(8), 1u);
    EXPECT_EQ(madi->send(CmdGetPciDeviceId).u16(8), 0x7024u);
    EXPECT_EQ(madi->send(CmdGetPciVendorId).u16(8), 0x10EEu);
    EXPECT_EQ(madi->send(CmdGetPciSubVendorId).u16(8), 0x10EEu);
    EXPECT_EQ(madi->send(CmdUnlockSamplingRate).status, STATUS_SUCCESS);
    // Storing a configuration first gives the reset something to clear. Afterwards the page must
    // hold zeros, not the 0xFF of erased flash.
    ASSERT_EQ(madi->card()->storeCurrentAudioConfig(), STATUS_SUCCESS);
    EXPECT_EQ(madi->send(CmdResetStartupConfig).status, STATUS_SUCCESS);
    EXPECT_EQ(madi->sim().flashPage(kStartupConfigPage / kFlashPageSize), std::vector<uint8_t>(4096, 0));
}

INSTANTIATE_TEST_SUITE_P(ModelCodes, MadiCommands, ::testing::Values(1u, 0u));

TEST(MadiCard, DefaultsProgramRoutingAndGainMatrix)
{
    LayerScope layer;
    CardRig madi{madiConfig()};
    ASSERT_EQ(madi.start(), STATUS_SUCCESS);
    ASSERT_EQ(madi.card()->applyDefaults(), STATUS_SUCCESS);
    using namespace sim::reg;
    EXPECT_EQ(madi.user(kMadiControl + 0x24), 2u);
    EXPECT_EQ(madi.user(kMadiControl + 0x28), 264u);
    // Routing in: bytes (j + 64) mod 128, four per register from register 2.
    EXPECT_EQ(madi.user(kMadiInRouting + 0x08), 0x43424140u);
    // Register 33 holds entries 124 to 127, lowest byte first: (124 + 64) mod 128 is 60, or 0x3C,
    // and the next three follow up to 0x3F.
    EXPECT_EQ(madi.user(kMadiInRouting + 0x84), 0x3F3E3D3Cu);
    // Output routing has no offset: entry j holds j, so the first register reads 0, 1, 2, 3 from
    // its lowest byte.
    EXPECT_EQ(madi.user(kMadiOutRouting + 0x08), 0x03020100u);
    EXPECT_EQ(madi.user(kMadiOutRouting + 0x84), 0x7F7E7D7Cu);
    // Gain matrix: row r, register 2 + 8r + j holds columns 2j and 2j+1.
    EXPECT_EQ(madi.user(kMadiGains + 4 * 2), 901u);                      // row 0, column 0
    // An odd column sits ten bits up in its register. Row 1 starts at register 2 + 8 = 10, which
    // holds columns 0 and 1, so the diagonal entry is the upper one.
    EXPECT_EQ(madi.user(kMadiGains + 4 * (2 + 8 * 1 + 0)), 901u << 10);  // row 1, column 1
    EXPECT_EQ(madi.user(kMadiGains + 4 * (2 + 8 * 15 + 7)), 901u << 10); // row 15, column 15
    // Row 3, columns 0 and 1 lie off the diagonal, so both halves are zero.
    EXPECT_EQ(madi.user(kMadiGains + 4 * (2 + 8 * 3 + 0)), 0u);
}

TEST(MadiCard, HasSixtyFourMonoPairsAndNoGains)
{
    LayerScope layer;
    CardRig madi{madiConfig()};
    ASSERT_EQ(madi.start(), STATUS_SUCCESS);
    OstrelCard* card = madi.card();
    ASSERT_EQ(card->endpointPairCount(), 64u);
    // Pair indexes start at 0 but the names count from 1, so index 63 is Wave64 and index 8 is
    // Wave9. Index 64 is past the end and gives a null pointer.
    const EndpointPairDesc* last = card->endpointPairDesc(63);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(std::u16string(last->waveName), u"Wave64");
    EXPECT_EQ(std::u16string(last->topologyName), u"Topology64");
    EXPECT_EQ(last->endpointIndex, 63);
    EXPECT_EQ(last->channelCount, 1);
    EXPECT_EQ(std::u16string(card->endpointPairDesc(8)->waveName), u"Wave9");
    EXPECT_EQ(card->endpointPairDesc(64), nullptr);
    EXPECT_EQ(card->ringBufferBytes(), 24576u);
    // Without gains the setter returns 0 and the getters return 65535, so a caller can tell a
    // missing gain from a gain of 0.
    EXPECT_EQ(card->setPlaybackGain(0, 901), 0u);
    EXPECT_EQ(card->playbackGain(0), 65535u);
    EXPECT_EQ(card->mixerGain(0, 0), 65535u);
}

}  // namespace
