// OstrelK1Card: gain registers, mixer cross-points and the gain mirror that
// the level indicators report.
#include "ostrel_k1_card.h"

using namespace k1;

namespace {

constexpr ULONG kGainMask = 0x3FF;
constexpr ULONG kBankChannels = 4;
constexpr ULONG kMixerPorts = 8;
constexpr ULONG kNoGain = 65535;

// Mirror entries of each bank.
constexpr ULONG kMirrorPlayback = 0;   // amplifier-in 0x0C
constexpr ULONG kMirrorInputs = 4;     // amplifier-in 0x1C
constexpr ULONG kMirrorOutputs = 8;    // amplifier-out 0x0C
constexpr ULONG kMirrorRecording = 12; // amplifier-out 0x1C

}  // namespace

// The mirror starts with the same register-to-entry mapping the gain
// setters keep, so the meters report the right gain before any is set.
VOID OstrelK1Card::fillGainMirror()
{
    for (ULONG i = 0; i < kBankChannels; ++i) {
        gainMirror_[kMirrorPlayback + i] = ampIn_.read(kGainBank + 4 * i) & kGainMask;
        gainMirror_[kMirrorInputs + i] = ampIn_.read(kAuxGainBank + 4 * i) & kGainMask;
        gainMirror_[kMirrorOutputs + i] = ampOut_.read(kGainBank + 4 * i) & kGainMask;
        gainMirror_[kMirrorRecording + i] = ampOut_.read(kAuxGainBank + 4 * i) & kGainMask;
    }
    for (ULONG i = 0; i < 2; ++i)
        lastCodecCodes_[i] = codec_.read(kCodecGain + 4 * i) & kGainMask;
}

ULONG OstrelK1Card::setBankGain(const RegisterBlock& block, ULONG bank, ULONG mirrorBase, ULONG index, ULONG code)
{
    if (index >= kBankChannels || code > kGainCodeMax)
        return 0;
    block.write(bank + 4 * index, code);
    gainMirror_[mirrorBase + index] = code;
    return 1;
}

ULONG OstrelK1Card::bankGain(const RegisterBlock& block, ULONG bank, ULONG index) const
{
    return index < kBankChannels ? block.read(bank + 4 * index) : kNoGain;
}

ULONG OstrelK1Card::setAmpOutGain(ULONG index, ULONG code) { return setBankGain(ampOut_, kGainBank, kMirrorOutputs, index, code); }
ULONG OstrelK1Card::ampOutGain(ULONG index) { return bankGain(ampOut_, kGainBank, index); }
ULONG OstrelK1Card::setAmpInGain(ULONG index, ULONG code) { return setBankGain(ampIn_, kGainBank, kMirrorPlayback, index, code); }
ULONG OstrelK1Card::ampInGain(ULONG index) { return bankGain(ampIn_, kGainBank, index); }
ULONG OstrelK1Card::setAmpInAuxGain(ULONG index, ULONG code) { return setBankGain(ampIn_, kAuxGainBank, kMirrorInputs, index, code); }
ULONG OstrelK1Card::ampInAuxGain(ULONG index) { return bankGain(ampIn_, kAuxGainBank, index); }
ULONG OstrelK1Card::setAmpOutAuxGain(ULONG index, ULONG code) { return setBankGain(ampOut_, kAuxGainBank, kMirrorRecording, index, code); }
ULONG OstrelK1Card::ampOutAuxGain(ULONG index) { return bankGain(ampOut_, kAuxGainBank, index); }

ULONG OstrelK1Card::setCodecGain(ULONG index, ULONG code)
{
    if (index >= 2)
        return 0;
    code &= kGainMask;
    codec_.write(kCodecGain + 4 * index, code);
    lastCodecCodes_[index] = code;
    return 1;
}

ULONG OstrelK1Card::codecGain(ULONG index) { return index < 2 ? codec_.read(kCodecGain + 4 * index) : kNoGain; }

// Cross-point (input a, output b): with k = a XOR 4 (playback inputs 4-7
// are columns 0-3), the code sits in register 0x08 + 4 * (4b + k/2), bits
// 0-9 for an even k and 10-19 for an odd one.
namespace {
ULONG crossPointOffset(ULONG input, ULONG output) { return kMixerCrossPoints + 4 * (4 * output + ((input ^ 4) >> 1)); }
ULONG crossPointShift(ULONG input) { return ((input ^ 4) & 1) ? 10 : 0; }
}  // namespace

ULONG OstrelK1Card::setMixerCrossPoint(ULONG input, ULONG output, ULONG code)
{
    if (input >= kMixerPorts || output >= kMixerPorts || code > kGainCodeMax)
        return 0;
    const ULONG offset = crossPointOffset(input, output);
    const ULONG shift = crossPointShift(input);
    ULONG value = mixer_.read(offset);
    value &= ~(kGainMask << shift);
    value |= code << shift;
    mixer_.write(offset, value & 0xFFFFF);  // bits 20-31 cleared
    return 1;
}

ULONG OstrelK1Card::mixerCrossPoint(ULONG input, ULONG output)
{
    if (input >= kMixerPorts || output >= kMixerPorts)
        return 0;
    return (mixer_.read(crossPointOffset(input, output)) >> crossPointShift(input)) & kGainMask;
}
