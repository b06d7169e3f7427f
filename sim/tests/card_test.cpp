// The card object: reset() from the register tables, the log sink, and the
// addresses the simulated bus assigns.
#include "card_fixture.h"

namespace simtest {
namespace {

sim::CardConfig model(unsigned code, bool mic = false)
{
    sim::CardConfig c;
    c.modelCode = code;
    c.micOption = mic;
    return c;
}

// A card that was used (every register written with all ones, DMA started,
// the clock run, a command refused) reads after reset() exactly what a card
// that has just been plugged in reads, register by register.
TEST_F(CardTest, ResetPutsEveryRegisterInItsPowerOnState)
{
    struct Case {
        const char* name;
        sim::CardConfig config;
    };
    const Case cases[] = {{"K1", model(2)}, {"K1 with option", model(2, true)}, {"64-channel", model(1)},
                          {"identity only", model(3)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeCard(c.config);
        for (uint32_t off = 0; off < reg::kUserBarBytes; off += 4)
            card->write(sim::Bar::User, off, 0xFFFFFFFF);
        for (uint32_t off = 0; off < reg::kXdmaBarBytes; off += 4)
            card->write(sim::Bar::Xdma, off, 0xFFFFFFFF);
        card->advance(64);
        wait(1'000'000);
        ASSERT_EQ(card->stats().frames, 64u);

        card->reset();
        sim::Card fresh(c.config, {});
        unsigned differing = 0;
        for (uint32_t off = 0; off < reg::kUserBarBytes; off += 4)
            if (card->peek(sim::Bar::User, off) != fresh.peek(sim::Bar::User, off) && ++differing < 5)
                ADD_FAILURE() << "user BAR 0x" << std::hex << off << ": " << card->peek(sim::Bar::User, off)
                              << " after reset, " << fresh.peek(sim::Bar::User, off) << " at power-on";
        for (uint32_t off = 0; off < reg::kXdmaBarBytes; off += 4)
            if (card->peek(sim::Bar::Xdma, off) != fresh.peek(sim::Bar::Xdma, off) && ++differing < 5)
                ADD_FAILURE() << "XDMA BAR 0x" << std::hex << off << ": " << card->peek(sim::Bar::Xdma, off)
                              << " after reset, " << fresh.peek(sim::Bar::Xdma, off) << " at power-on";
        EXPECT_EQ(differing, 0u);
        EXPECT_EQ(card->stats().frames, 0u);
    }
}

TEST_F(CardTest, ResetKeepsTheFlashAndReplaysTheStartUpRecord)
{
    std::vector<uint8_t> page = card->flashPage(reg::kProductionPage);
    const uint32_t record[] = {2, 0, 1, reg::kAmpOut + reg::kAmpFirst, 123, reg::kListTerminator};
    std::memcpy(page.data() + reg::kStartupRecordOffset, record, sizeof record);
    card->programFlashPage(reg::kProductionPage, page);
    regs->user(reg::kAmpOut + reg::kAmpFirst, 500);
    card->reset();
    EXPECT_EQ(card->flashPage(reg::kProductionPage), page);
    EXPECT_EQ(regs->user(reg::kAmpOut + reg::kAmpFirst), 123u);
}

TEST_F(CardTest, CardWithoutALogSinkCountsGuestErrorsQuietly)
{
    sim::Card quiet(sim::CardConfig{}, {});
    quiet.write(sim::Bar::Xdma, reg::kH2cSgdma + reg::kSgDescLow, 0x1000);  // nothing mapped there
    quiet.write(sim::Bar::Xdma, reg::kH2c + reg::kChControl, 0x00FFFE7F);
    quiet.advance(1);
    EXPECT_EQ(quiet.peek(sim::Bar::Xdma, reg::kH2c + reg::kChStatus), reg::kStDescErrorUr);
    EXPECT_EQ(quiet.stats().guestErrors, 1u);
}

// The bus places a card's BARs in a window of its own and takes the window
// back when the card goes: more cards than the bus has windows, one after
// another, all get space.
TEST_F(CardTest, BusAssignsEachCardItsOwnWindowAndTakesItBack)
{
    const uint64_t mine = card->barBase(sim::Bar::User);
    EXPECT_EQ(mine % 0x100000, 0u);
    EXPECT_EQ(card->barBase(sim::Bar::Xdma), mine + reg::kUserBarBytes);
    for (int i = 0; i < 300; ++i) {
        sim::Card other(model(3), {});
        const uint64_t base = other.barBase(sim::Bar::User);
        ASSERT_NE(base, 0u) << i;
        ASSERT_NE(base, mine);
        EXPECT_EQ(other.barBase(sim::Bar::Xdma), base + reg::kUserBarBytes);
    }
}

}  // namespace
}  // namespace simtest
