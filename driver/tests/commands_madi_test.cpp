// The command table on the 64-channel class (model codes 1 and 0): the
// operations it lacks fail as not implemented, the rest behave as on
// every card.
#include <gtest/gtest.h>

#include <vector>

#include "card_rig.h"
#include "sim/registers.h"

using namespace rig;

namespace {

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
    for (ULONG code : {7u, 8u, 9u, 19u, 20u, 21u, 24u, 28u, 29u, 30u, 31u, 32u, 33u, 34u, 35u, 36u, 37u}) {
        Reply r = madi->send(request(code, 0, 0, code == 35 ? pointer : 0));
        EXPECT_EQ(r.status, STATUS_NOT_IMPLEMENTED) << code;
        EXPECT_EQ(r.information, 0u) << code;
    }
}

TEST_P(MadiCommands, CommonCommandsWork)
{
    EXPECT_STREQ(madi->card()->modelName(), "MADI");

    Reply r = madi->send(3);
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.u32(8), 48000u);

    // 64 channels: 256 bytes per frame, a 256-byte payload gives one frame.
    r = madi->send(2);
    EXPECT_EQ(r.u32(8), 8u);

    r = madi->send(4);
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.u64(8), 0xABCDEF0123ull);

    r = madi->send(14);
    EXPECT_EQ(r.u16(8), uint16_t(GetParam() << 5));

    r = madi->send(39);
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.u32(8), 0u);

    EXPECT_EQ(madi->send(1, 40).status, STATUS_SUCCESS);
    EXPECT_EQ(madi->send(2).u32(8), 40u);
}

TEST_P(MadiCommands, RateLockOnlyAtTheFixedRate)
{
    EXPECT_EQ(madi->send(26, 48000).status, STATUS_SUCCESS);
    EXPECT_EQ(madi->send(38).u32(8), 48000u);
    // Another rate needs the clock source, which this class cannot tell.
    EXPECT_EQ(madi->send(26, 96000).status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(madi->send(38).u32(8), 0u);
}

TEST_P(MadiCommands, PrioritiesGoToTheMicrocontroller)
{
    CommandRequest set = request(23);
    set.arg0 = 0x000103;  // priorities 3, 1, 0
    ASSERT_EQ(madi->send(set).status, STATUS_SUCCESS);
    EXPECT_EQ(madi->user(sim::reg::kMcu + sim::reg::kMcuPriorities), 0x013u);
    Reply r = madi->send(22);
    EXPECT_EQ(r.u8(8), 3u);
    EXPECT_EQ(r.u8(9), 1u);
    EXPECT_EQ(r.u8(10), 0u);
}

TEST_P(MadiCommands, FlashIdentityAndStartupCommandsWork)
{
    std::vector<uint8_t> production = {1, 2, 3, 4, 5, 6, 7};
    const ULONG64 source = ULONG64(ULONG_PTR(production.data()));
    EXPECT_EQ(madi->send(request(5, 0x628000, 7, 0, source)).status, STATUS_MEDIA_WRITE_PROTECTED);
    ASSERT_EQ(madi->send(25, kTestGuard).status, STATUS_SUCCESS);
    Reply r = madi->send(request(5, 0x628000, 7, 0, source));
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.u32(12), 7u);
    std::vector<uint8_t> back(7);
    r = madi->send(request(6, 0x628000, 7, 0, ULONG64(ULONG_PTR(back.data()))));
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(back, production);
    EXPECT_EQ(madi->send(4).u64(8), 0x0102030405ull);

    EXPECT_EQ(madi->send(10).u32(8), 1u);
    EXPECT_EQ(madi->send(11).u16(8), 0x7024u);
    EXPECT_EQ(madi->send(12).u16(8), 0x10EEu);
    EXPECT_EQ(madi->send(13).u16(8), 0x10EEu);
    EXPECT_EQ(madi->send(27).status, STATUS_SUCCESS);
    ASSERT_EQ(madi->card()->storeCurrentAudioConfig(), STATUS_SUCCESS);
    EXPECT_EQ(madi->send(40).status, STATUS_SUCCESS);
    EXPECT_EQ(madi->sim().flashPage(0x618), std::vector<uint8_t>(4096, 0));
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
    EXPECT_EQ(madi.user(kMadiInRouting + 0x84), 0x3F3E3D3Cu);
    EXPECT_EQ(madi.user(kMadiOutRouting + 0x08), 0x03020100u);
    EXPECT_EQ(madi.user(kMadiOutRouting + 0x84), 0x7F7E7D7Cu);
    // Gain matrix: row r, register 2 + 8r + j holds columns 2j and 2j+1.
    EXPECT_EQ(madi.user(kMadiGains + 4 * 2), 901u);                      // row 0, column 0
    EXPECT_EQ(madi.user(kMadiGains + 4 * (2 + 8 * 1 + 0)), 901u << 10);  // row 1, column 1
    EXPECT_EQ(madi.user(kMadiGains + 4 * (2 + 8 * 15 + 7)), 901u << 10); // row 15, column 15
    EXPECT_EQ(madi.user(kMadiGains + 4 * (2 + 8 * 3 + 0)), 0u);
}

TEST(MadiCard, HasSixtyFourMonoPairsAndNoGains)
{
    LayerScope layer;
    CardRig madi{madiConfig()};
    ASSERT_EQ(madi.start(), STATUS_SUCCESS);
    OstrelCard* card = madi.card();
    ASSERT_EQ(card->endpointPairCount(), 64u);
    const EndpointPairDesc* last = card->endpointPairDesc(63);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(std::u16string(last->waveName), u"Wave64");
    EXPECT_EQ(std::u16string(last->topologyName), u"Topology64");
    EXPECT_EQ(last->endpointIndex, 63);
    EXPECT_EQ(last->channelCount, 1);
    EXPECT_EQ(std::u16string(card->endpointPairDesc(8)->waveName), u"Wave9");
    EXPECT_EQ(card->endpointPairDesc(64), nullptr);
    EXPECT_EQ(card->ringBufferBytes(), 24576u);
    EXPECT_EQ(card->setPlaybackGain(0, 901), 0u);
    EXPECT_EQ(card->playbackGain(0), 65535u);
    EXPECT_EQ(card->mixerGain(0, 0), 65535u);
}

}  // namespace
