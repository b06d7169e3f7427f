/*
 * Presents microphone settings as topology nodes backed by one option register, which holds a
 * 6-bit gain code per channel at byte steps and single-bit flags above them. Reads go to the
 * hardware; changes to the option register are read-modify-write, so callers must not overlap. A
 * channel's gain field is zeroed when its microphone is switched off, and gainCodes_ remembers the
 * gain to put back.
 */
#include "mic_option.h"

namespace {
constexpr ULONG kGainFieldMask = 0x3F;
constexpr ULONG kCapabilities = 0x203;  // get, set and basic support
}  // namespace

// The codec register pointers are copied, but lastCodecCodes is kept as a pointer: the array must
// outlive this object, and later changes to it are seen when a microphone is switched off.
MicOption::MicOption(volatile ULONG* optionRegister, volatile ULONG* const codecGains[kMicChannels],
                     const ULONG* lastCodecCodes)
    : optionRegister_(optionRegister), lastCodecCodes_(lastCodecCodes)
{
    for (ULONG c = 0; c < kMicChannels; ++c)
        codecGains_[c] = codecGains[c];
    reloadGains();
}

VOID MicOption::reloadGains()
{
    // Whatever the fields hold becomes the remembered gain, so a field zeroed by a switched-off
    // microphone is remembered as 0.
    ULONG value = READ_REGISTER_ULONG(optionRegister_);
    for (ULONG c = 0; c < kMicChannels; ++c)
        gainCodes_[c] = (value >> (8 * c)) & kGainFieldMask;
}

ULONG MicOption::gainDbFromCode(ULONG code)
{
    if (code == 0)
        return 0;
    // Codes 1 to 56 stand for 10 to 65 dB, and anything higher reads as 65.
    return code <= 56 ? code + 9 : 65;
}

ULONG MicOption::codeFromGainDb(ULONG decibels)
{
    if (decibels <= 9)
        return 0;
    // 10 dB gives code 1 and 65 dB gives 56. Larger requests give 57, which reads back as 65; 1 to
    // 9 dB fall to code 0 and read back as 0.
    return decibels <= 65 ? decibels - 9 : 57;
}

ULONG MicOption::flagBit(ULONG nodeType, ULONG channel)
{
    if (nodeType == kMicEnableNode)
        return channel + 22;
    // Three flags per channel start at bit 16, so the second flag of channel 1 is bit 3 + 16 + 1 =
    // 20. The enable bits follow from 22.
    return 3 * channel + 16 + (nodeType - kMicFirstFlagNode);
}

ULONG MicOption::addTopologyNodes(IOstrelCard*, ITopologyNodeTables* tables, ULONG firstNode)
{
    if (tables) {
        for (ULONG i = 0; i < kMicNodeCount; ++i)
            tables->appendNode(firstNode + i, kMicGainNode + i);
    }
    // The next free node number is returned even without tables, so a caller can count nodes
    // before building them.
    return firstNode + kMicNodeCount;
}

NTSTATUS MicOption::nodeChannelInfo(ULONG nodeType, PLONG minimum, PLONG maximum)
{
    if (minimum)
        *minimum = 0;
    // 65 is the highest value gainDbFromCode returns; the other nodes are on/off switches.
    if (maximum)
        *maximum = nodeType == kMicGainNode ? 65 : 1;
    return STATUS_SUCCESS;
}

NTSTATUS MicOption::nodeCapabilities(ULONG, PULONG capabilities)
{
    if (capabilities)
        *capabilities = kCapabilities;
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
NTSTATUS MicOption::nodeBool(ULONG nodeType, ULONG channel, PULONG value)
{
    PAGED_CODE();
    if (channel >= kMicChannels || nodeType < kMicFirstFlagNode || nodeType > kMicEnableNode || !value)
        return STATUS_INVALID_PARAMETER;
    *value = (READ_REGISTER_ULONG(optionRegister_) >> flagBit(nodeType, channel)) & 1;
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
NTSTATUS MicOption::nodeValue(ULONG nodeType, ULONG channel, PLONG value)
{
    PAGED_CODE();
    if (channel >= kMicChannels || nodeType != kMicGainNode || !value)
        return STATUS_INVALID_PARAMETER;
    ULONG code = (READ_REGISTER_ULONG(optionRegister_) >> (8 * channel)) & kGainFieldMask;
    *value = LONG(gainDbFromCode(code));
    return STATUS_SUCCESS;
}

VOID MicOption::writeGainField(ULONG channel, ULONG code)
{
    ULONG value = READ_REGISTER_ULONG(optionRegister_);
    // Clears just this channel's six bits: for channel 1 the mask is 0x3F00. The flags and the
    // other channels' gains are written back as read.
    value &= ~(kGainFieldMask << (8 * channel));
    value |= (code & kGainFieldMask) << (8 * channel);
    WRITE_REGISTER_ULONG(optionRegister_, value);
}

_Use_decl_annotations_
NTSTATUS MicOption::setNodeBool(ULONG nodeType, ULONG channel, BOOLEAN value)
{
    PAGED_CODE();
    if (channel >= kMicChannels || nodeType < kMicFirstFlagNode || nodeType > kMicEnableNode)
        return STATUS_INVALID_PARAMETER;
    const ULONG bit = 1u << flagBit(nodeType, channel);
    if (nodeType == kMicEnableNode) {
        // The enabled microphone replaces the line input: its codec gain is
        // silenced, and given back when the microphone is switched off.
        WRITE_REGISTER_ULONG(codecGains_[channel], value ? 0 : (lastCodecCodes_[channel] & 0x3FF));
    }
    ULONG reg = READ_REGISTER_ULONG(optionRegister_);
    WRITE_REGISTER_ULONG(optionRegister_, value ? (reg | bit) : (reg & ~bit));
    // writeGainField reads the register afresh, so it keeps the enable bit just written. Switching
    // off zeroes the field but not gainCodes_, which is what lets the next switch-on restore the
    // gain.
    if (nodeType == kMicEnableNode)
        writeGainField(channel, value ? gainCodes_[channel] : 0);
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
NTSTATUS MicOption::setNodeValue(ULONG nodeType, ULONG channel, LONG value)
{
    PAGED_CODE();
    if (channel >= kMicChannels || nodeType != kMicGainNode)
        return STATUS_INVALID_PARAMETER;
    ULONG code = codeFromGainDb(ULONG(value));
    // The code is remembered as well as written, so the gain survives switching the microphone off
    // and on; 40 dB is kept as 31.
    gainCodes_[channel] = code;
    writeGainField(channel, code);
    return STATUS_SUCCESS;
}
