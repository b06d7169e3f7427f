// The microphone option of the K1 through the card's option hooks, and the
// neutral option of a card without one.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "card_rig.h"
#include "control/card_option.h"
#include "nthost/log.h"
#include "nthost/pool.h"
#include "sim/registers.h"

using namespace rig;
using namespace sim::reg;

namespace {

// Checks the microphone option through the card's node calls, and that a card without the option
// answers the same calls neutrally. With 14 as the first free node, node 14 is the gain, 15 to 17
// are the phantom, pad and invert flags, and 18 enables the microphone. Effects are read back
// through the card and also from the option and codec registers. NodeRecorder takes the place of
// the topology tables and keeps the (node, kind) pairs in the order they were appended.
struct NodeRecorder : ITopologyNodeTables {
    std::vector<std::pair<ULONG, ULONG>> nodes;
    NTSTATUS appendNode(ULONG node, ULONG kind) override
    {
        nodes.emplace_back(node, kind);
        return STATUS_SUCCESS;
    }
};

class MicOptionTest : public ::testing::Test {
protected:
    LayerScope layer;
    CardRig k1{k1Config(true)};
    void SetUp() override { ASSERT_EQ(k1.start(), STATUS_SUCCESS); }
    uint32_t option() { return k1.user(kControl + kCtlOption); }
};

TEST_F(MicOptionTest, AddsFiveNodesAfterTheFirstFree)
{
    NodeRecorder tables;
    // The return value is the next free node number: 14 + 5 = 19.
    EXPECT_EQ(k1.card()->addTopologyNodes(&tables, 14), 19u);
    const std::vector<std::pair<ULONG, ULONG>> expected = {{14, 14}, {15, 15}, {16, 16}, {17, 17}, {18, 18}};
    EXPECT_EQ(tables.nodes, expected);

    // Neither -1 is a valid answer, so both outputs must have been written.
    LONG low = -1, high = -1;
    ASSERT_EQ(k1.card()->nodeChannelInfo(14, &low, &high), STATUS_SUCCESS);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 65);
    ASSERT_EQ(k1.card()->nodeChannelInfo(16, &low, &high), STATUS_SUCCESS);
    EXPECT_EQ(high, 1);
    ULONG caps = 0;
    ASSERT_EQ(k1.card()->nodeCapabilities(15, &caps), STATUS_SUCCESS);
    EXPECT_EQ(caps, 515u);
}

TEST_F(MicOptionTest, PreamplifierGainInWholeDecibels)
{
    // Below 10 dB the gain reads as 0 with code 0. From 10 to 65 dB the code is the gain minus 9,
    // so 40 gives 31. Anything higher in the table gets code 57 and reads back as 65.
    struct Case {
        LONG set;
        LONG reads;
        uint32_t code;
    } cases[] = {{5, 0, 0}, {9, 0, 0}, {10, 10, 1}, {40, 40, 31}, {65, 65, 56}, {66, 65, 57}, {70, 65, 57}};
    for (ULONG channel = 0; channel < 2; ++channel) {
        for (const Case& c : cases) {
            ASSERT_EQ(k1.card()->setNodeValue(14, channel, c.set), STATUS_SUCCESS);
            LONG value = -1;
            ASSERT_EQ(k1.card()->nodeValue(14, channel, &value), STATUS_SUCCESS);
            EXPECT_EQ(value, c.reads) << c.set;
            // Each channel has a six-bit gain field starting at bit 8 x channel, so channel 1 uses
            // bits 8 to 13.
            EXPECT_EQ((option() >> (8 * channel)) & 0x3F, c.code) << c.set;
        }
    }
}

TEST_F(MicOptionTest, FlagNodesSetTheirBits)
{
    struct Case {
        ULONG node, channel;
        uint32_t bit;
    } cases[] = {{15, 0, optPhantom(0)}, {16, 0, optPad(0)}, {17, 0, optInvert(0)},
                 {15, 1, optPhantom(1)}, {16, 1, optPad(1)}, {17, 1, optInvert(1)}};
    // Each flag is cleared again before the next case.
    for (const Case& c : cases) {
        ASSERT_EQ(k1.card()->setNodeBool(c.node, c.channel, TRUE), STATUS_SUCCESS);
        EXPECT_TRUE(option() & c.bit) << c.node << "/" << c.channel;
        ULONG value = 0;
        ASSERT_EQ(k1.card()->nodeBool(c.node, c.channel, &value), STATUS_SUCCESS);
        EXPECT_EQ(value, 1u);
        ASSERT_EQ(k1.card()->setNodeBool(c.node, c.channel, FALSE), STATUS_SUCCESS);
        EXPECT_FALSE(option() & c.bit);
        ASSERT_EQ(k1.card()->nodeBool(c.node, c.channel, &value), STATUS_SUCCESS);
        EXPECT_EQ(value, 0u);
    }
}

TEST_F(MicOptionTest, EnablingTakesOverTheLineInputAndGivesItBack)
{
    ASSERT_EQ(k1.card()->setAnalogInGain(1, 300), 1u);
    ASSERT_EQ(k1.card()->setNodeValue(14, 1, 30), STATUS_SUCCESS);  // code 21
    ASSERT_EQ(k1.card()->setNodeBool(18, 1, TRUE), STATUS_SUCCESS);
    // Enabling the microphone silences the line input of the same channel by writing gain 0 to its
    // codec register.
    EXPECT_EQ(k1.user(kCodec + kCodecGain0 + 4), 0u);
    EXPECT_TRUE(option() & optMicEnable(1));
    EXPECT_EQ((option() >> 8) & 0x3F, 21u);
    EXPECT_EQ(k1.user(kCodec + kCodecGain0), 174u);  // the other input is left alone

    ASSERT_EQ(k1.card()->setNodeBool(18, 1, FALSE), STATUS_SUCCESS);
    // The line gain of 300 set before enabling comes back without the caller setting it again.
    EXPECT_EQ(k1.user(kCodec + kCodecGain0 + 4), 300u);
    EXPECT_FALSE(option() & optMicEnable(1));
    // Disabling clears the gain field in the register, yet the driver still remembers code 21.
    EXPECT_EQ((option() >> 8) & 0x3F, 0u);

    // Enabled again: the remembered gain comes back.
    ASSERT_EQ(k1.card()->setNodeBool(18, 1, TRUE), STATUS_SUCCESS);
    EXPECT_EQ((option() >> 8) & 0x3F, 21u);
}

TEST_F(MicOptionTest, ChannelsBeyondTheSecondAreRefused)
{
    const uint32_t before = option();
    ULONG flag = 0;
    LONG value = 0;
    // Nodes 14, 15 and 18 exist, so the channel number alone causes these refusals.
    EXPECT_EQ(k1.card()->setNodeValue(14, 2, 40), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(k1.card()->setNodeBool(18, 2, TRUE), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(k1.card()->nodeBool(15, 2, &flag), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(k1.card()->nodeValue(14, 2, &value), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(option(), before);
}

TEST(MicOptionStart, AnOptionThatCannotBeMadeFailsTheStart)
{
    LayerScope layer;
    CardRig k1{k1Config(true)};
    // The card, its PCIe/XDMA object, the chain's terminal and 35 handlers
    // come first; the option is the last allocation of the factory's tag.
    nthost::pool::failNth(39, "OSFY");
    // 1 + 1 + 1 + 35 = 38 allocations come before the option, which makes it the 39th. Adding a
    // handler to the chain moves that number.
    EXPECT_EQ(k1.start(), STATUS_INSUFFICIENT_RESOURCES);
    nthost::pool::clearFailure();
    EXPECT_TRUE(nthost::log::contains("::OstrelK1Card::buildOption() : Can't build the MIC option !"));
    // A failed start leaves no card behind in the rig.
    EXPECT_EQ(k1.card(), nullptr);
}

TEST(NoOptionTest, IsNeutral)
{
    LayerScope layer;
    CardRig k1{k1Config(false)};
    ASSERT_EQ(k1.start(), STATUS_SUCCESS);
    // Compares pointers: the card uses the factory's own neutral object.
    EXPECT_EQ(k1.card()->option(), k1.factory()->noOption());
    NodeRecorder tables;
    EXPECT_EQ(k1.card()->addTopologyNodes(&tables, 14), 14u);
    EXPECT_TRUE(tables.nodes.empty());
    // 7 marks an untouched variable. The channel range and the capabilities are overwritten with
    // 0.
    LONG low = 7, high = 7;
    EXPECT_EQ(k1.card()->nodeChannelInfo(14, &low, &high), STATUS_SUCCESS);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 0);
    ULONG caps = 7;
    EXPECT_EQ(k1.card()->nodeCapabilities(14, &caps), STATUS_SUCCESS);
    EXPECT_EQ(caps, 0u);
    ULONG flag = 7;
    EXPECT_EQ(k1.card()->nodeBool(18, 0, &flag), STATUS_SUCCESS);
    // The call succeeds without writing the flag, so a caller has to initialise it.
    EXPECT_EQ(flag, 7u);
    const uint32_t codec = k1.user(kCodec + kCodecGain0);
    EXPECT_EQ(k1.card()->setNodeBool(18, 0, TRUE), STATUS_SUCCESS);
    // With the microphone option the same call would have set this gain to 0.
    EXPECT_EQ(k1.user(kCodec + kCodecGain0), codec);
    EXPECT_EQ(k1.user(kControl + kCtlOption), 0u);
}

}  // namespace
