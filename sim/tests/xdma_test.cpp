// The XDMA register space: identifiers, the config block, write-1-to-set and
// write-1-to-clear registers, status access rules and the IRQ block.
#include "card_fixture.h"

namespace simtest {
namespace {

TEST_F(CardTest, BlockIdentifiers)
{
    struct Case {
        uint32_t offset;
        uint32_t id;
    };
    const Case cases[] = {
        {reg::kH2c, 0x1FC08006},       {reg::kC2h, 0x1FC18006},       {reg::kIrq, 0x1FC20006},
        {reg::kConfig, 0x1FC30006},    {reg::kH2cSgdma, 0x1FC48006},  {reg::kC2hSgdma, 0x1FC58006},
        {reg::kSgdmaCommon, 0x1FC60006},
    };
    for (const Case& c : cases)
        EXPECT_EQ(regs->xdma(c.offset), c.id) << std::hex << c.offset;
    // The alignment register is compared as one whole word, so a change to any of its fields fails
    // here.
    EXPECT_EQ(regs->xdma(reg::kH2c + reg::kChAlignments), 0x00010140u);
    EXPECT_EQ(regs->xdma(reg::kH2c + 0x100), 0u);  // no second channel
    // An offset that belongs to no block reads as zero.
    EXPECT_EQ(regs->xdma(0x8000), 0u);
}

TEST_F(CardTest, ConfigBlockReportsTheLink)
{
    sim::CardConfig cfg;
    cfg.payloadCode = 0;
    cfg.readRequestCode = 3;
    // The card is built again because both codes come from its configuration, and the register
    // reads below must see that new card.
    makeCard(cfg);
    EXPECT_EQ(regs->xdma(reg::kConfig + reg::kCfgPayload), 0u);
    EXPECT_EQ(regs->xdma(reg::kConfig + reg::kCfgReadRequest), 3u);
    // The user registers hold the effective code in the upper hex digit and the programmed code in
    // the lower, where code n means 128 << n bytes. The effective code is the smaller of the
    // link's and the programmed one: min(0, 2) gives 0x02 here, and min(3, 2) gives 0x22 for read
    // requests.
    EXPECT_EQ(regs->xdma(reg::kConfig + reg::kCfgUserPayload), 0x02u);      // effective 128, programmed 512
    EXPECT_EQ(regs->xdma(reg::kConfig + reg::kCfgUserReadRequest), 0x22u);  // effective 512, programmed 512
    // Programming code 1 pulls the effective size down too: min(3, 1) = 1, so the register reads
    // 0x11.
    regs->xdma(reg::kConfig + reg::kCfgUserReadRequest, 1);
    EXPECT_EQ(regs->xdma(reg::kConfig + reg::kCfgUserReadRequest), 0x11u);
    regs->xdma(reg::kConfig + reg::kCfgPayload, 3);  // read-only
    EXPECT_EQ(regs->xdma(reg::kConfig + reg::kCfgPayload), 0u);
    EXPECT_EQ(regs->xdma(reg::kConfig + reg::kCfgMsiEnable), 1u);
}

// Each register triple (value, write-1-to-set, write-1-to-clear) moves the
// same bits.
TEST_F(CardTest, SetAndClearRegisters)
{
    // The width is the mask of bits the register implements; writes to other bits are dropped.
    struct Triple {
        uint32_t value, set, clear, width;
    };
    const Triple triples[] = {
        {reg::kH2c + reg::kChControl, reg::kH2c + reg::kChControlSet, reg::kH2c + reg::kChControlClear, 0x07FFFFFF},
        {reg::kC2h + reg::kChControl, reg::kC2h + reg::kChControlSet, reg::kC2h + reg::kChControlClear, 0x0FFFFFFF},
        {reg::kH2c + reg::kChIntMask, reg::kH2c + reg::kChIntMaskSet, reg::kH2c + reg::kChIntMaskClear, 0x00FFFFFE},
        {reg::kIrq + reg::kIrqUserMask, reg::kIrq + reg::kIrqUserMaskSet, reg::kIrq + reg::kIrqUserMaskClear, 0xFFFF},
        {reg::kIrq + reg::kIrqChanMask, reg::kIrq + reg::kIrqChanMaskSet, reg::kIrq + reg::kIrqChanMaskClear, 0xFF},
        {reg::kSgdmaCommon + reg::kSgcHalt, reg::kSgdmaCommon + reg::kSgcHaltSet, reg::kSgdmaCommon + reg::kSgcHaltClear,
         0x000F000F},
        {reg::kSgdmaCommon + reg::kSgcCredit, reg::kSgdmaCommon + reg::kSgcCreditSet,
         reg::kSgdmaCommon + reg::kSgcCreditClear, 0x000F000F},
    };
    for (const Triple& t : triples) {
        SCOPED_TRACE(testing::Message() << std::hex << t.value);
        regs->xdma(t.value, 0x00F00F00 & t.width);
        regs->xdma(t.set, 0x0000000A & t.width);
        // With a full width, 0x00F00F00 plus the set bits 0xA gives 0x00F00F0A, and clearing
        // 0x00F00002 leaves 0x00000F08. With width 0xFF the same steps give 0x0A, then 0x08.
        EXPECT_EQ(regs->xdma(t.value), (0x00F00F0A & t.width));
        regs->xdma(t.clear, 0x00F00002);
        EXPECT_EQ(regs->xdma(t.value), (0x00000F08 & t.width));
        // Reading the set address returns the current value, not the last mask written.
        EXPECT_EQ(regs->xdma(t.set), regs->xdma(t.value));
        regs->xdma(t.value, 0xFFFFFFFF);
        EXPECT_EQ(regs->xdma(t.value), t.width);
        // The all-ones write also set bit 0 of the channel control registers, which starts a
        // channel, so it is taken back before the next triple.
        regs->xdma(t.value, 0);
    }
}

TEST_F(CardTest, IrqVectorsAreStoredInFiveBitFields)
{
    regs->xdma(reg::kIrq + reg::kIrqChanVectors, 0x13121110);
    // Each byte holds one vector and keeps its low five bits, so 0xFF reads back as 0x1F.
    regs->xdma(reg::kIrq + reg::kIrqUserVectors + 12, 0xFFFFFFFF);
    EXPECT_EQ(regs->xdma(reg::kIrq + reg::kIrqChanVectors), 0x13121110u);
    EXPECT_EQ(regs->xdma(reg::kIrq + reg::kIrqUserVectors + 12), 0x1F1F1F1Fu);
}

TEST_F(CardTest, SgdmaRegistersOfAChannel)
{
    regs->xdma(reg::kC2hSgdma + reg::kSgDescLow, 0x12345678);
    regs->xdma(reg::kC2hSgdma + reg::kSgDescHigh, 0x9);
    regs->xdma(reg::kC2hSgdma + reg::kSgAdjacent, 0xFF);
    EXPECT_EQ(regs->xdma(reg::kC2hSgdma + reg::kSgDescLow), 0x12345678u);
    EXPECT_EQ(regs->xdma(reg::kC2hSgdma + reg::kSgDescHigh), 0x9u);
    EXPECT_EQ(regs->xdma(reg::kC2hSgdma + reg::kSgAdjacent), 0x3Fu);
    // The two directions have separate descriptor registers, so the C2H writes must not show up
    // here.
    EXPECT_EQ(regs->xdma(reg::kH2cSgdma + reg::kSgDescLow), 0u);
    // credits add up, to ten bits
    regs->xdma(reg::kH2cSgdma + reg::kSgCredits, 5);
    regs->xdma(reg::kH2cSgdma + reg::kSgCredits, 7);
    EXPECT_EQ(regs->xdma(reg::kH2cSgdma + reg::kSgCredits), 12u);
    // 12 + 0x3FF is 1035, past the ten-bit limit of 1023. The counter stays at its maximum;
    // wrapping would leave 11.
    regs->xdma(reg::kH2cSgdma + reg::kSgCredits, 0x3FF);
    EXPECT_EQ(regs->xdma(reg::kH2cSgdma + reg::kSgCredits), 0x3FFu);
}

TEST_F(CardTest, RunWithoutDescriptorsFailsTheFetchAndStops)
{
    // Bit 0 is left clear so that the enable bits and the descriptor address are in place before
    // the run starts.
    regs->xdma(reg::kH2c + reg::kChControl, 0x00FFFE7E);
    regs->xdma(reg::kH2cSgdma + reg::kSgDescLow, 0x1000);  // nothing mapped there
    regs->xdma(reg::kH2c + reg::kChControlSet, 1);
    EXPECT_EQ(regs->xdma(reg::kH2c + reg::kChStatus), 1u);  // busy
    // The fetch happens only when simulated time advances, which is why the channel still reads
    // busy just before this.
    card->advance(1);
    // The exact match also proves that the busy bit has dropped. This plain read leaves the error
    // in place for the clear-on-read access below.
    EXPECT_EQ(regs->xdma(reg::kH2c + reg::kChStatus), reg::kStDescErrorUr);
    EXPECT_EQ(card->stats().guestErrors, 1u);
    // logged through the card's sink as a guest error, never an assertion
    ASSERT_EQ(log().size(), 1u);
    EXPECT_EQ(log()[0].kind, sim::LogKind::GuestError);
    EXPECT_EQ(log()[0].line, "card 1:1: guest error: H2C descriptor fetch failed at bus address 0x1000");
    // the clear-on-read status clears bits 23:1; the plain one is write-1-to-clear
    EXPECT_EQ(regs->xdma(reg::kH2c + reg::kChStatusRc), reg::kStDescErrorUr);
    EXPECT_EQ(regs->xdma(reg::kH2c + reg::kChStatus), 0u);
}

TEST_F(CardTest, StatusIsRecordedOnlyWithItsEnableBit)
{
    regs->xdma(reg::kC2h + reg::kChControl, 0);  // no ie_ bit at all
    regs->xdma(reg::kC2hSgdma + reg::kSgDescLow, 0x1000);
    regs->xdma(reg::kC2h + reg::kChControlSet, 1);
    card->advance(1);
    EXPECT_EQ(regs->xdma(reg::kC2h + reg::kChStatus), 0u);  // stopped, nothing recorded
    // This enables bits 23:19, which cover the descriptor error. Bit 0 is clear in the value, so
    // the next set write is a fresh start, and the descriptor address from the first run still
    // applies.
    regs->xdma(reg::kC2h + reg::kChControl, 0x00F80000);
    regs->xdma(reg::kC2h + reg::kChControlSet, 1);
    card->advance(1);
    EXPECT_EQ(regs->xdma(reg::kC2h + reg::kChStatus), reg::kStDescErrorUr);
    // the status written 1 clears
    regs->xdma(reg::kC2h + reg::kChStatus, reg::kStDescErrorUr);
    EXPECT_EQ(regs->xdma(reg::kC2h + reg::kChStatus), 0u);
}

}  // namespace
}  // namespace simtest
