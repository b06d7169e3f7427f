// The stored start-up configuration: the record a store writes, its replay
// at the next start of a card on the same flash, the reset, and the two
// repairs of the production page made at start-up.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "card_rig.h"
#include "nthost/log.h"
#include "sim/registers.h"

using namespace rig;
using namespace sim::reg;

namespace {

// Builds the value byte by byte, so it does not depend on the host's byte order or on alignment.
// There is no bounds check: offset + 3 must lie inside the page. The bytes 1C 80 61 00 give
// 0x0061801C.
uint32_t le32(const std::vector<uint8_t>& page, size_t offset)
{
    return uint32_t(page[offset]) | uint32_t(page[offset + 1]) << 8 | uint32_t(page[offset + 2]) << 16 |
           uint32_t(page[offset + 3]) << 24;
}

// The register offsets of a K1 record, in order.
std::vector<uint32_t> k1RecordOffsets()
{
    // The list must come to 5 + 2 * 8 + 8 + 32 + 3 = 64 offsets. Order matters as much as content,
    // because the record is compared entry by entry.
    std::vector<uint32_t> offsets = {kMcu + kMcuClockControl, kMcu + kMcuPriorities, kControl + 0x1C,
                                     kControl + 0x24, kControl + 0x28};
    // The record holds the eight amplifier-in registers twice, as entries 5 to 12 and again as 13
    // to 20. Dropping the second pass would shift every later entry by eight.
    for (int pass = 0; pass < 2; ++pass)
        for (uint32_t i = 0; i < 8; ++i)
            offsets.push_back(kAmpIn + 0x0C + 4 * i);
    for (uint32_t i = 0; i < 8; ++i)
        offsets.push_back(kAmpOut + 0x0C + 4 * i);
    for (uint32_t i = 0; i < 32; ++i)
        offsets.push_back(kMixer + 0x08 + 4 * i);
    for (uint32_t i = 0; i < 3; ++i)
        offsets.push_back(kCodec + 0x08 + 4 * i);
    return offsets;
}

// The simulator's counter runs on from construction, so the caller must sample it just before
// start() for the difference to cover start-up alone.
size_t applyCommandsSent(CardRig& rig, uint64_t before) { return size_t(rig.sim().stats().mcuCommands - before); }

TEST(StartupConfig, K1RecordHoldsSixtyFourEntries)
{
    LayerScope layer;
    CardRig k1{k1Config(true)};
    ASSERT_EQ(k1.start(), STATUS_SUCCESS);
    // A known value to look up later: playback 1 lands in amplifier-in register 0x10, which is
    // entry 6.
    k1.card()->setPlaybackGain(1, 640);
    // Drops what start-up and the gain change logged, so the 64 register lines counted below come
    // from the store alone.
    nthost::log::clear();
    ASSERT_EQ(k1.card()->storeCurrentAudioConfig(), STATUS_SUCCESS);

    const std::vector<uint8_t> page = k1.sim().flashPage(0x618);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(page[i], 0) << i;
    EXPECT_EQ(le32(page, 16), 2u);
    EXPECT_EQ(le32(page, 20), 0x61801Cu);
    EXPECT_EQ(le32(page, 24), 64u);
    const std::vector<uint32_t> offsets = k1RecordOffsets();
    ASSERT_EQ(offsets.size(), 64u);
    // Each entry takes 8 bytes from byte 28 on, the register offset first and its value 4 bytes
    // later. Entry 6 therefore has its value at 32 + 48 = 80.
    for (size_t i = 0; i < offsets.size(); ++i) {
        EXPECT_EQ(le32(page, 28 + 8 * i), offsets[i]) << i;
        EXPECT_EQ(le32(page, 32 + 8 * i), k1.user(offsets[i])) << i;
    }
    // The closing word follows the last entry directly, so its place moves with the count: byte
    // 540 for 64 entries, byte 44 for the two of the MADI card.
    EXPECT_EQ(le32(page, 28 + 8 * 64), 0xEA510101u);
    // The rest of the page must be zero, not the 0xFF of erased flash, so a store determines all
    // 4096 bytes.
    for (size_t i = 28 + 8 * 64 + 4; i < page.size(); ++i)
        ASSERT_EQ(page[i], 0) << i;
    EXPECT_EQ(le32(page, 32 + 8 * 6), 640u);  // entry 6: amplifier-in 0x10, playback 1
    EXPECT_EQ(nthost::log::count("R[0x"), 64u);
    EXPECT_TRUE(nthost::log::contains("R[0x00079010] = 0x00000280\n"));
}

TEST(StartupConfig, MadiRecordHoldsTheMicrocontrollerRegisters)
{
    LayerScope layer;
    CardRig madi{madiConfig()};
    ASSERT_EQ(madi.start(), STATUS_SUCCESS);
    ASSERT_EQ(madi.card()->storeCurrentAudioConfig(), STATUS_SUCCESS);
    const std::vector<uint8_t> page = madi.sim().flashPage(0x618);
    EXPECT_EQ(le32(page, 24), 2u);
    EXPECT_EQ(le32(page, 28), kMcu + kMcuClockControl);
    EXPECT_EQ(le32(page, 36), kMcu + kMcuPriorities);
    EXPECT_EQ(le32(page, 44), 0xEA510101u);
}

TEST(StartupConfig, ReplaysAtTheNextStartOnTheSameFlash)
{
    LayerScope layer;
    // Declared outside the inner block so that it outlives both cards. The block ends the first
    // card before the second one opens the same flash.
    FlashFile flash{"replay"};
    sim::CardConfig config = k1Config(true);
    config.flashPath = flash.path();
    {
        CardRig first{config};
        ASSERT_EQ(first.start(), STATUS_SUCCESS);
        // Request 26 sets the rate and also locks it. Only the rate is expected back after the
        // replay.
        ASSERT_EQ(first.send(26, 96000).status, STATUS_SUCCESS);
        first.card()->setExternalInGain(0, 500);
        first.card()->setMixerGain(0, 4, 333);
        first.card()->setAnalogInGain(0, 222);
        first.card()->setNodeValue(14, 0, 40);
        ASSERT_EQ(first.card()->storeCurrentAudioConfig(), STATUS_SUCCESS);  // as at shutdown
    }
    nthost::log::clear();
    CardRig second{config};
    // A fresh card powers on in its factory state.
    EXPECT_EQ(second.user(kAmpIn + 0x1C), 901u);
    // Taken after construction and before start(). The factory gain seen just above shows that
    // constructing the card does not replay the record; start() does.
    const uint64_t before = second.sim().stats().mcuCommands;
    ASSERT_EQ(second.start(), STATUS_SUCCESS);
    // Configuration page, register list, production page.
    EXPECT_EQ(applyCommandsSent(second, before), 3u);
    EXPECT_EQ(second.user(kAmpIn + 0x1C), 500u);
    EXPECT_EQ(second.card()->mixerGain(0, 4), 333u);
    EXPECT_EQ(second.user(kCodec + kCodecGain0), 222u);
    EXPECT_EQ(second.send(3).u32(8), 96000u);
    EXPECT_EQ(second.send(38).u32(8), 0u);  // the lock is not stored
    // What the card keeps of the registers follows the replay.
    std::vector<ChannelIndicator> records(16);
    ASSERT_EQ(second.send(request(35, 16, 0, ULONG64(ULONG_PTR(records.data())))).status, STATUS_SUCCESS);
    // External input 0 sits at amplifier-in 0x1C, and (0x1C - 0x0C) / 4 = 4 gives its index here.
    EXPECT_EQ(records[4].gainCode, 500u);
    LONG micGain = 0;
    ASSERT_EQ(second.card()->nodeValue(14, 0, &micGain), STATUS_SUCCESS);
    EXPECT_EQ(micGain, 40);
    ASSERT_EQ(second.card()->setNodeBool(18, 0, TRUE), STATUS_SUCCESS);
    EXPECT_EQ((second.user(kControl + kCtlOption) & 0x3F), 31u);
    // Switching node 18 on and off again must end with the stored 222 in the codec gain, not with
    // a value from before the replay.
    ASSERT_EQ(second.card()->setNodeBool(18, 0, FALSE), STATUS_SUCCESS);
    EXPECT_EQ(second.user(kCodec + kCodecGain0), 222u);
}

TEST(StartupConfig, ResetLeavesNothingToReplay)
{
    LayerScope layer;
    FlashFile flash{"reset"};
    sim::CardConfig config = k1Config();
    config.flashPath = flash.path();
    {
        CardRig first{config};
        ASSERT_EQ(first.start(), STATUS_SUCCESS);
        // Differs from the factory value 901, so a record that survived the reset would show up in
        // the second card's gain.
        first.card()->setExternalInGain(0, 500);
        ASSERT_EQ(first.card()->storeCurrentAudioConfig(), STATUS_SUCCESS);
        Reply r = first.send(40);
        ASSERT_EQ(r.status, STATUS_SUCCESS);
        EXPECT_TRUE(r.zeroOutside(0, 0));
        // The reset writes zeros and does not leave the page erased. The entry count at byte 24
        // then reads 0.
        EXPECT_EQ(first.sim().flashPage(0x618), std::vector<uint8_t>(4096, 0));
    }
    CardRig second{config};
    const uint64_t before = second.sim().stats().mcuCommands;
    ASSERT_EQ(second.start(), STATUS_SUCCESS);
    EXPECT_EQ(applyCommandsSent(second, before), 2u);  // the two page reads, no list
    EXPECT_EQ(second.user(kAmpIn + 0x1C), 901u);
    EXPECT_FALSE(nthost::log::contains("FAILED"));
}

TEST(StartupConfig, ErasedPageAppliesNothing)
{
    LayerScope layer;
    CardRig k1{k1Config()};
    // On flash that was never written the count word reads 0xFFFFFFFF, which must not be taken for
    // a list length.
    EXPECT_EQ(k1.sim().flashPage(0x618), std::vector<uint8_t>(4096, 0xFF));
    const uint64_t before = k1.sim().stats().mcuCommands;
    ASSERT_EQ(k1.start(), STATUS_SUCCESS);
    EXPECT_EQ(applyCommandsSent(k1, before), 2u);
}

TEST(StartupConfig, ProductionDataInTheConfigurationPageIsMovedOnce)
{
    LayerScope layer;
    CardRig k1{k1Config()};
    std::vector<uint8_t> old(4096, 0);
    const char text[] = ">0123456789AB";
    // Copies 13 characters without the terminator into bytes 0 to 12, where a stored record has
    // zeros.
    std::memcpy(old.data(), text, sizeof text - 1);
    old[24] = 3;  // would read as a count of 3 entries
    k1.sim().programFlashPage(0x618, old);
    const uint64_t before = k1.sim().stats().mcuCommands;
    ASSERT_EQ(k1.start(), STATUS_SUCCESS);
    // The whole page has to arrive unchanged, including the 3 at byte 24.
    EXPECT_EQ(k1.sim().flashPage(0x628), old);
    EXPECT_EQ(nthost::log::count("OstrelCard::loadCurrentConfig() : DEFECT #3186 workarround (production data must "
                                 "be rewritten)"),
              1u);
    EXPECT_EQ(nthost::log::count("OstrelCard::loadCurrentConfig() : DEFECT #3186 workarround - production data is "
                                 "rewritted"),
              1u);
    // Page read, production write, production read: no list replayed.
    EXPECT_EQ(applyCommandsSent(k1, before), 3u);
}

TEST(StartupConfig, OldRecordInTheProductionPageIsDisabled)
{
    LayerScope layer;
    sim::CardConfig config = k1Config();
    config.serialNumber = 0x1122334455;
    CardRig k1{config};
    std::vector<uint8_t> production = k1.sim().flashPage(0x628);
    // Bytes 16 to 19 now read as 2, the same word a stored K1 record carries at that offset.
    production[16] = 2;  // format 2 of an old record
    production[17] = 0;
    production[18] = 0;
    production[19] = 0;
    production[20] = 0x1C;
    k1.sim().programFlashPage(0x628, production);
    ASSERT_EQ(k1.start(), STATUS_SUCCESS);
    std::vector<uint8_t> repaired = k1.sim().flashPage(0x628);
    EXPECT_EQ(le32(repaired, 16), 0u);
    // Clearing this one byte in the expected page shows how narrow the repair is: the word at 16
    // becomes 0, while the 0x1C at byte 20 and all the other production data stay.
    production[16] = 0;
    EXPECT_EQ(repaired, production);
    EXPECT_TRUE(nthost::log::contains("OstrelCard::updProdAera() : DEFECT #XXXX workarround - production data is "
                                      "rewritted (deprecated boot config from flash disabled)"));
    EXPECT_EQ(k1.send(4).u64(8), 0x1122334455ull);
}

TEST(StartupConfig, FailuresAtStartAreLoggedAndNotFatal)
{
    LayerScope layer;
    CardRig k1{k1Config()};
    // Two failures are armed, one for each page read at start-up, which is why both functions log
    // an error.
    k1.sim().setMcuFault(sim::McuFault::Fail, 0x30, 2);
    ASSERT_EQ(k1.start(), STATUS_SUCCESS);
    EXPECT_TRUE(nthost::log::contains(
        "OstrelCard::loadCurrentConfig() : Error 0xc0000001 when loading 2048 bytes of configuration"));
    EXPECT_TRUE(nthost::log::contains(
        "OstrelCard::updProdAera() : Error 0xc0000001 when loading 2048 bytes of configuration"));
    EXPECT_EQ(k1.send(3).status, STATUS_SUCCESS);
}

TEST(StartupConfig, StoreAndResetReportAFailedPageWrite)
{
    LayerScope layer;
    CardRig k1{k1Config()};
    ASSERT_EQ(k1.start(), STATUS_SUCCESS);
    sim::FlashFault fault;
    fault.kind = sim::FlashFault::Kind::Fail;
    fault.page = 0x618;
    // One failure for the store and one for the reset, since both write page 0x618.
    fault.count = 2;
    k1.sim().setFlashFault(fault);
    // Unlike a failed read at start-up, a failed write reaches the caller. The 528 bytes logged
    // match 12 of header, 64 * 8 of entries and 4 for the closing word, without the 16 leading
    // zeros.
    EXPECT_EQ(k1.card()->storeCurrentAudioConfig(), STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(nthost::log::contains(
        "OstrelCard::storeCurrentAudioConfig() : Error 0xc0000001 when storing 528 bytes of configuration"));
    EXPECT_EQ(k1.send(40).status, STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(nthost::log::contains(
        "OstrelCard::resetStartupConfig() : Error 0xc0000001 when reseting card startup configuration"));
}

}  // namespace
