// The K1's gain registers and mixer cross-points as the topology filter
// drives them, and the gain mirror that command 35 reports.
#include <gtest/gtest.h>

#include <vector>

#include "card_rig.h"
#include "sim/registers.h"

using namespace rig;
using namespace sim::reg;

namespace {

// Checks that a gain code ends up the same in the card's setters and getters, in its registers and
// in the 16 records returned by command 35. The records are fetched with a control request while
// k1.user() reads the registers directly, so a test sees a write from both sides. The records form
// four banks of four: playback 0-3, input 4-7, output 8-11 and recording 12-15. k1.card() is used
// only after start() has succeeded.
std::vector<ChannelIndicator> indicators(CardRig& k1)
{
    // The request carries this buffer as a bare address, so the vector needs its full size before
    // the call.
    std::vector<ChannelIndicator> records(16);
    Reply r = k1.send(request(35, 16, 0, ULONG64(ULONG_PTR(records.data()))));
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    return records;
}

TEST(GainMirror, StartsFromTheRegistersTheSettersKeep)
{
    // Declared before the rig and therefore destroyed after it.
    LayerScope layer;
    CardRig k1{k1Config()};
    // Distinct codes in every amplifier register before the driver starts.
    for (uint32_t i = 0; i < 8; ++i) {
        // The ranges 100-107 and 200-207 do not overlap, so a record filled from the wrong block
        // shows up.
        k1.poke(kAmpIn + kAmpFirst + 4 * i, 100 + i);
        k1.poke(kAmpOut + kAmpFirst + 4 * i, 200 + i);
    }
    ASSERT_EQ(k1.start(), STATUS_SUCCESS);
    auto records = indicators(k1);
    // Each block of eight registers feeds two banks: record 5 is input 1 and expects 105, poked at
    // amplifier-in 0x20.
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(records[i].gainCode, 100 + i) << "playback " << i;       // amplifier-in 0x0C + 4i
        EXPECT_EQ(records[4 + i].gainCode, 104 + i) << "input " << i;      // amplifier-in 0x1C + 4i
        EXPECT_EQ(records[8 + i].gainCode, 200 + i) << "output " << i;     // amplifier-out 0x0C + 4i
        EXPECT_EQ(records[12 + i].gainCode, 204 + i) << "recording " << i; // amplifier-out 0x1C + 4i
    }
}

struct BankCase {
    const char* name;
    ULONG (IOstrelCard::*set)(ULONG, ULONG);
    ULONG (IOstrelCard::*get)(ULONG);
    // Address of channel 0; channels are four bytes apart, so channel 2 is at +8.
    uint32_t firstRegister;
    unsigned mirrorEntry;
};

const BankCase kBanks[] = {
    {"playback (slots 20/21)", &IOstrelCard::setPlaybackGain, &IOstrelCard::playbackGain, kAmpIn + 0x0C, 0},
    {"external in (slots 10/11)", &IOstrelCard::setExternalInGain, &IOstrelCard::externalInGain, kAmpIn + 0x1C, 4},
    {"external out (slots 18/19)", &IOstrelCard::setExternalOutGain, &IOstrelCard::externalOutGain, kAmpOut + 0x0C, 8},
    {"capture (slots 12/13)", &IOstrelCard::setCaptureGain, &IOstrelCard::captureGain, kAmpOut + 0x1C, 12},
};

TEST(GainSetters, WriteTheirRegisterAndTheMirror)
{
    LayerScope layer;
    CardRig k1{k1Config()};
    ASSERT_EQ(k1.start(), STATUS_SUCCESS);
    IOstrelCard* card = k1.card();
    for (const BankCase& b : kBanks) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ((card->*b.set)(2, 555), 1u);
        EXPECT_EQ(k1.user(b.firstRegister + 8), 555u);
        EXPECT_EQ((card->*b.get)(2), 555u);
        EXPECT_EQ(indicators(k1)[b.mirrorEntry + 2].gainCode, 555u);

        // Refused: a code above 1023 or an index of 4; nothing changes.
        EXPECT_EQ((card->*b.set)(2, 1024), 0u);
        // Code 100 is valid, so only the index can cause this refusal.
        EXPECT_EQ((card->*b.set)(4, 100), 0u);
        EXPECT_EQ(k1.user(b.firstRegister + 8), 555u);
        EXPECT_EQ(indicators(k1)[b.mirrorEntry + 2].gainCode, 555u);
        // 65535 lies above the largest code, 1023, so it cannot be mistaken for a gain.
        EXPECT_EQ((card->*b.get)(4), 65535u);
        EXPECT_EQ((card->*b.set)(3, 1023), 1u);
        EXPECT_EQ((card->*b.get)(3), 1023u);
    }
}

TEST(GainSetters, CodecGainKeepsTheLowTenBits)
{
    LayerScope layer;
    CardRig k1{k1Config()};
    ASSERT_EQ(k1.start(), STATUS_SUCCESS);
    IOstrelCard* card = k1.card();
    // Unlike the amplifier setters, this one accepts too large a code and masks it: 0x7FF becomes
    // 0x3FF.
    EXPECT_EQ(card->setAnalogInGain(1, 0x7FF), 1u);
    EXPECT_EQ(k1.user(kCodec + kCodecGain0 + 4), 0x3FFu);
    EXPECT_EQ(card->analogInGain(1), 0x3FFu);
    EXPECT_EQ(card->setAnalogInGain(2, 10), 0u);
    EXPECT_EQ(card->analogInGain(2), 65535u);
}

TEST(MixerCrossPoints, AddressTheColumnsOfTheHardware)
{
    LayerScope layer;
    CardRig k1{k1Config()};
    ASSERT_EQ(k1.start(), STATUS_SUCCESS);
    IOstrelCard* card = k1.card();
    for (ULONG input = 0; input < 8; ++input) {
        for (ULONG output = 0; output < 8; ++output) {
            // Codes run from 100 to 163 without repeats, so swapped cross-points cannot pass.
            const ULONG code = 100 + 8 * input + output;
            ASSERT_EQ(card->setMixerGain(input, output, code), 1u);
            // Mixer inputs 0-3 are the physical inputs (hardware columns
            // 4-7), inputs 4-7 the playback channels (columns 0-3).
            const unsigned column = input ^ 4;
            const uint32_t value = k1.user(kMixer + mixerRegister(output, column));
            EXPECT_EQ((value >> mixerShift(column)) & 0x3FF, code) << input << "->" << output;
            EXPECT_EQ(value >> 20, 0u);
            EXPECT_EQ(card->mixerGain(input, output), code);
        }
    }
    // The neighbouring code of a register is kept.
    ASSERT_EQ(card->setMixerGain(3, 2, 777), 1u);
    // Inputs 2 and 3 map to columns 6 and 7, whose codes share a register; 118 must survive the
    // write of 777.
    EXPECT_EQ(card->mixerGain(2, 2), 100u + 8 * 2 + 2);
    EXPECT_EQ(card->setMixerGain(8, 0, 1), 0u);
    EXPECT_EQ(card->setMixerGain(0, 8, 1), 0u);
    EXPECT_EQ(card->setMixerGain(0, 0, 1024), 0u);
    EXPECT_EQ(card->mixerGain(0, 0), 100u);
    // A bad index reads as 0 here, not as 65535.
    EXPECT_EQ(card->mixerGain(8, 0), 0u);
}

}  // namespace
