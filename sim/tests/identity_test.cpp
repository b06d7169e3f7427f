// Identity on the bus, the BARs, the factory state of the K1's registers,
// their write masks, and surprise removal.
#include "card_fixture.h"

namespace simtest {
namespace {

// Also checks that two bytes were delivered. This holds for a removed card too, which delivers
// 0xFFFF.
uint16_t config16(sim::Card& card, uint32_t offset)
{
    uint16_t v = 0;
    EXPECT_EQ(card.bus().config().config->readConfig(offset, &v, 2), 2u);
    return v;
}

// v starts at 0, so a read that delivers nothing returns 0; unlike config16, the byte count is not
// checked.
uint8_t config8(sim::Card& card, uint32_t offset)
{
    uint8_t v = 0;
    card.bus().config().config->readConfig(offset, &v, 1);
    return v;
}

uint32_t config32(sim::Card& card, uint32_t offset)
{
    uint32_t v = 0;
    card.bus().config().config->readConfig(offset, &v, 4);
    return v;
}

struct ModelCase {
    const char* name;
    unsigned model;
    bool mic;
    uint16_t subsystemId;
    uint32_t option;  // control 0x24 at power-on
};

// SetUp has already built a default card when the test body starts; the body replaces it with one
// for its parameter.
class Identity : public CardTest, public testing::WithParamInterface<ModelCase> {};

TEST_P(Identity, ConfigSpaceNamesTheModel)
{
    const ModelCase c = GetParam();
    sim::CardConfig cfg;
    cfg.modelCode = c.model;
    cfg.micOption = c.mic;
    cfg.busNumber = 4;
    cfg.slot = 9;
    makeCard(cfg);

    // Standard PCI configuration header: vendor and device ID at 0x00 and 0x02, subsystem vendor
    // and subsystem ID at 0x2C and 0x2E.
    EXPECT_EQ(config16(*card, 0x00), 0x10EE);
    EXPECT_EQ(config16(*card, 0x02), 0x7024);
    EXPECT_EQ(config16(*card, 0x2C), 0x10EE);
    EXPECT_EQ(config16(*card, 0x2E), c.subsystemId);
    // The model code sits in bits 5 to 7 of the subsystem ID: 0x0040 >> 5 is 2. The microphone
    // option does not show here, so the two K1 variants differ only in the option register checked
    // at the end.
    EXPECT_EQ((config16(*card, 0x2E) >> 5) & 7, c.model);
    EXPECT_EQ(config8(*card, 0x08), 0x01);  // revision
    EXPECT_EQ(config8(*card, 0x3D), 0x01);  // INTA
    EXPECT_EQ(config8(*card, 0x3E), 0x00);
    EXPECT_EQ(config8(*card, 0x3F), 0x00);
    // The low bits of a memory BAR are type flags, so equality with the base also means that they
    // read 0: a 32-bit, non-prefetchable range. That is why the second BAR follows directly at
    // 0x14.
    EXPECT_EQ(config32(*card, 0x10), uint32_t(card->barBase(sim::Bar::User)));
    EXPECT_EQ(config32(*card, 0x14), uint32_t(card->barBase(sim::Bar::Xdma)));
    EXPECT_EQ(card->bus().config().busNumber, 4u);
    EXPECT_EQ(card->bus().config().uiNumber, 9u);
    EXPECT_EQ(regs->user(reg::kControl + reg::kCtlOption), c.option);
}

// The last argument turns each case's name into the test's name, so names must be unique and hold
// no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Models, Identity,
                         testing::Values(ModelCase{"K1", 2, false, 0x0040, 0},
                                         ModelCase{"K1Mic", 2, true, 0x0040, reg::kOptPresent},
                                         ModelCase{"Madi", 1, false, 0x0020, 0}, ModelCase{"Model0", 0, false, 0x0000, 0},
                                         ModelCase{"Model3", 3, false, 0x0060, 0}, ModelCase{"Model7", 7, false, 0x00E0, 0}),
                         [](const testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.name); });

TEST_F(CardTest, StartResourcesHoldBothBarsAndOneMessage)
{
    // The order is fixed: user BAR, XDMA BAR, interrupt. The message flag marks the interrupt as
    // message-signalled rather than a line.
    PCM_RESOURCE_LIST list = card->bus().translatedResources();
    ASSERT_EQ(list->Count, 1u);
    const auto& partial = list->List[0].PartialResourceList;
    ASSERT_EQ(partial.Count, 3u);
    EXPECT_EQ(partial.PartialDescriptors[0].Type, CmResourceTypeMemory);
    EXPECT_EQ(uint64_t(partial.PartialDescriptors[0].u.Memory.Start.QuadPart), card->barBase(sim::Bar::User));
    EXPECT_EQ(partial.PartialDescriptors[0].u.Memory.Length, 0x80000u);
    EXPECT_EQ(partial.PartialDescriptors[1].u.Memory.Length, 0x10000u);
    EXPECT_EQ(partial.PartialDescriptors[2].Type, CmResourceTypeInterrupt);
    EXPECT_TRUE(partial.PartialDescriptors[2].Flags & CM_RESOURCE_INTERRUPT_MESSAGE);
}

TEST_F(CardTest, TwoCardsHaveTheirOwnRegisters)
{
    sim::CardConfig second;
    second.slot = 2;
    sim::Card other(second);
    // Declared after its card, so it is destroyed first and unmaps while the card still exists.
    Regs otherRegs(other);
    EXPECT_NE(other.barBase(sim::Bar::User), card->barBase(sim::Bar::User));
    regs->user(reg::kControl + reg::kCtlScratch, 0x1234);
    // Both cards are written before either is read: with shared storage the first read would
    // return 0x5678.
    otherRegs.user(reg::kControl + reg::kCtlScratch, 0x5678);
    EXPECT_EQ(regs->user(reg::kControl + reg::kCtlScratch), 0x1234u);
    EXPECT_EQ(otherRegs.user(reg::kControl + reg::kCtlScratch), 0x5678u);
}

// The factory state of a fresh K1, register by register.
TEST_F(CardTest, FreshK1PowersOnInItsFactoryState)
{
    struct Expect {
        uint32_t offset;
        uint32_t value;
    };
    // A mixer word holds two ten-bit gains, the even column low and the odd one shifted by 10, and
    // a row takes four words. Row 4, column 4 is therefore word 4 * 4 + 2 = 18, at 0x08 + 72, and
    // row 1, column 1 is the upper half of word 4. The clock entry reads as 48000 requested, 48000
    // current, source internal; priorities 0x103 list internal, word clock, then AES11.
    const Expect table[] = {
        {reg::kAmpIn + 0x0C, 901},
        {reg::kAmpIn + 0x28, 901},
        {reg::kAmpOut + 0x0C, 901},
        {reg::kAmpOut + 0x28, 901},
        {reg::kCodec + reg::kCodecGain0, 174},
        {reg::kCodec + reg::kCodecGain0 + 4, 174},
        {reg::kCodec + reg::kCodecBypass, 1},
        // playback 0 -> output 0 (row 0, column 0), physical input 0 ->
        // recording 0 (row 4, column 4), playback 1 -> output 1 (row 1, column 1)
        {reg::kMixer + 0x08, 901},
        {reg::kMixer + 0x08 + 4 * (4 * 4 + 2), 901},
        {reg::kMixer + 0x08 + 4 * (4 * 1 + 0), 901u << 10},
        {reg::kMixer + 0x08 + 4 * (4 * 7 + 3), 901u << 10},
        {reg::kMixer + 0x08 + 4 * 1, 0},
        {reg::kControl + reg::kCtlClockConfig, 7 | 7 << 16 | 3 << 21},
        {reg::kControl + reg::kCtlBuild, 231},
        {reg::kMeters + reg::kMeterThreshold, 0x7FFFFFFF},
        {reg::kMcu + reg::kMcuClockControl, 3},
        {reg::kMcu + reg::kMcuPriorities, 0x103},
        {reg::kGpio + reg::kGpioOutputs, 0},
    };
    for (const Expect& e : table)
        EXPECT_EQ(regs->user(e.offset), e.value) << std::hex << "offset 0x" << e.offset;
    EXPECT_EQ(card->sampleRate(), 48000u);
}

TEST_F(CardTest, RegistersKeepOnlyTheirBits)
{
    struct Case {
        uint32_t offset;
        uint32_t written;
        uint32_t read;
    };
    // Each row is written, then read back. Gains keep ten bits, so 0x12345 reads 0x345, and a
    // mixer word keeps its two gains, 0xFFFFF. Read-only registers return their own value whatever
    // was written. In the port configuration row 0x810203FF comes back with bit 25 set and the low
    // byte cleared, giving 0x83020300.
    const Case table[] = {
        {reg::kAmpIn + 0x10, 0xFFFFFFFF, 0x3FF},
        {reg::kCodec + reg::kCodecGain0, 0x12345, 0x345},
        {reg::kMixer + 0x40, 0xFFFFFFFF, 0xFFFFF},
        {reg::kGpio + reg::kGpioOutputs, 0xFF, 0x3},
        {reg::kGpio + reg::kGpioInputs, 0x3, 0x0},         // driven by the world only
        {reg::kControl + reg::kCtlOption, 0x00FF3F3F, 0},  // no microphone option
        {reg::kControl + reg::kCtlSampleCounter, 55, 0},
        // port configuration: bit 25 follows the enable bit, bits 0-7 read 0
        {reg::kControl + reg::kCtlPortConfig0 + 4, 0x810203FF, 0x83020300},
        {reg::kControl + reg::kCtlControlWord, 0xDEADBEEF, 0xDEADBEEF},
        {reg::kControl + reg::kCtlDesignId, 0, 0x4B310100},
    };
    // One card goes through all rows, so a new row must not depend on a register that an earlier
    // row has changed.
    for (const Case& c : table) {
        regs->user(c.offset, c.written);
        EXPECT_EQ(regs->user(c.offset), c.read) << std::hex << "offset 0x" << c.offset;
    }
}

TEST_F(CardTest, MicrophoneOptionRegisterKeepsItsFieldsAndPresenceBit)
{
    sim::CardConfig cfg;
    cfg.micOption = true;
    makeCard(cfg);
    // Two six-bit fields survive, at bits 0 and 8, hence 0x3F3F. The presence bit is not among the
    // bits written here yet reads as set, and the write of 0 below cannot clear it.
    regs->user(reg::kControl + reg::kCtlOption, 0x0000FFFF);
    EXPECT_EQ(regs->user(reg::kControl + reg::kCtlOption), reg::kOptPresent | 0x3F3F);
    regs->user(reg::kControl + reg::kCtlOption, 0);
    EXPECT_EQ(regs->user(reg::kControl + reg::kCtlOption), reg::kOptPresent);
}

TEST_F(CardTest, GpioInputsFollowTheWorldAndOutputsLatch)
{
    // Bit n shows input n: input 1 alone reads 0x2, and after the swap input 0 alone reads 0x1.
    // Outputs use the same numbering.
    card->setGpi(1, true);
    EXPECT_EQ(regs->user(reg::kGpio + reg::kGpioInputs), 0x2u);
    card->setGpi(0, true);
    card->setGpi(1, false);
    EXPECT_EQ(regs->user(reg::kGpio + reg::kGpioInputs), 0x1u);
    regs->user(reg::kGpio + reg::kGpioOutputs, 0x2);
    EXPECT_FALSE(card->gpo(0));
    EXPECT_TRUE(card->gpo(1));
}

TEST_F(CardTest, SampleCounterFollowsTheClock)
{
    card->advance(1000);
    EXPECT_EQ(regs->user(reg::kControl + reg::kCtlSampleCounter), 1000u);
    // The counter runs on from the last value: 1000 + 24 = 1024.
    card->advance(24);
    EXPECT_EQ(regs->user(reg::kControl + reg::kCtlSampleCounter), 1024u);
}

TEST_F(CardTest, FpgaBuildAndFactoryFlagComeFromTheConfiguration)
{
    sim::CardConfig cfg;
    cfg.fpgaBuild = 200;
    cfg.factoryImage = true;
    makeCard(cfg);
    // The build number is in the low bits and bit 31 marks the factory image, so build 200 reads
    // 0x800000C8.
    EXPECT_EQ(regs->user(reg::kControl + reg::kCtlBuild), 0x80000000u | 200);
}

TEST_F(CardTest, IdentityOnlyModelsReadZero)
{
    sim::CardConfig cfg;
    // Code 5 stands for the models that have an identity but no working user registers. The XDMA
    // block still answers with its identifier in the top twelve bits, so the DMA core can be
    // recognised even on such a card.
    cfg.modelCode = 5;
    makeCard(cfg);
    EXPECT_EQ(regs->user(reg::kControl + reg::kCtlClockConfig), 0u);
    EXPECT_EQ(regs->user(reg::kMcu + reg::kMcuVersion), 0u);
    EXPECT_EQ(regs->xdma(reg::kConfig) >> 20, 0x1FCu);
}

TEST_F(CardTest, MadiModelKeepsWhatTheDriverWrites)
{
    sim::CardConfig cfg;
    cfg.modelCode = 1;
    makeCard(cfg);
    // All five values are written before the first is read back, so registers that shared storage
    // would show up as a wrong value.
    regs->user(reg::kMadiControl + 0x24, 2);
    regs->user(reg::kMadiControl + 0x28, 264);
    regs->user(reg::kMadiInRouting + 0x08, 0x43424140);
    regs->user(reg::kMadiGains + 0x204, 0x385);
    regs->user(reg::kMadiOutRouting + 0x84, 0x7F7E7D7C);
    EXPECT_EQ(regs->user(reg::kMadiControl + 0x24), 2u);
    EXPECT_EQ(regs->user(reg::kMadiControl + 0x28), 264u);
    EXPECT_EQ(regs->user(reg::kMadiInRouting + 0x08), 0x43424140u);
    EXPECT_EQ(regs->user(reg::kMadiGains + 0x204), 0x385u);
    EXPECT_EQ(regs->user(reg::kMadiOutRouting + 0x84), 0x7F7E7D7Cu);
    // The sample counter of this model is found in its own control block, not at kControl as on
    // the K1.
    card->advance(10);
    EXPECT_EQ(regs->user(reg::kMadiControl + reg::kCtlSampleCounter), 10u);
    EXPECT_EQ(regs->user(reg::kMcu + reg::kMcuPriorities), 0x103u);
}

TEST_F(CardTest, SurpriseRemovalReadsAllOnes)
{
    // Five frames give the counter a value that differs from both 0 and all ones before the card
    // goes.
    card->advance(5);
    card->surpriseRemove();
    // The mappings made before the removal stay in use. Reads through both BARs and, below, of
    // configuration space return all ones, as from a device that no longer answers.
    EXPECT_EQ(regs->user(reg::kControl + reg::kCtlSampleCounter), 0xFFFFFFFFu);
    EXPECT_EQ(regs->xdma(reg::kH2c + reg::kChStatus), 0xFFFFFFFFu);
    EXPECT_EQ(regs->user(reg::kExchange), 0xFFFFFFFFu);
    regs->user(reg::kControl + reg::kCtlScratch, 7);  // goes nowhere
    EXPECT_EQ(config16(*card, 0x00), 0xFFFF);
    card->advance(100);
    // The counter register can no longer show whether the clock still runs, so the card's own
    // statistics are used: the 100 frames after the removal are not counted.
    EXPECT_EQ(card->stats().frames, 5u);
    EXPECT_TRUE(card->removed());
}

}  // namespace
}  // namespace simtest
