// MicOption: the Ostrel-K1's microphone preamplifier board. Two channels,
// all on one register (the K1's control register 0x24): per channel c a
// 6-bit preamplifier gain code in bits 8c..8c+5, three flags at bits
// 3c+16, 3c+17, 3c+18 (nodes 15 to 17) and the input enable at bit c+22
// (node 18).
#pragma once

#include "card_option.h"

constexpr ULONG kMicGainNode = 14;
constexpr ULONG kMicFirstFlagNode = 15;
constexpr ULONG kMicEnableNode = 18;
constexpr ULONG kMicNodeCount = 5;
constexpr ULONG kMicChannels = 2;

class MicOption : public CardOption {
public:
    // codecGains: the two analog-input codec gain registers, which an
    // enabled microphone takes over; lastCodecCodes: what the card's codec
    // gain setter last wrote to them, restored when the microphone is
    // disabled. The remembered preamplifier gains start from the register.
    MicOption(volatile ULONG* optionRegister, volatile ULONG* const codecGains[kMicChannels],
              const ULONG* lastCodecCodes);

    ULONG addTopologyNodes(IOstrelCard* card, ITopologyNodeTables* tables, ULONG firstNode) override;
    NTSTATUS nodeChannelInfo(ULONG nodeType, PLONG minimum, PLONG maximum) override;
    NTSTATUS nodeCapabilities(ULONG nodeType, PULONG capabilities) override;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS nodeBool(ULONG nodeType, ULONG channel, PULONG value) override;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS nodeValue(ULONG nodeType, ULONG channel, PLONG value) override;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS setNodeBool(ULONG nodeType, ULONG channel, BOOLEAN value) override;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS setNodeValue(ULONG nodeType, ULONG channel, LONG value) override;
    ULONG options() override { return 1; }
    // Takes the preamplifier gains from the register again.
    VOID reloadGains();

    // Gain code <-> whole decibels: code 0 is 0 dB, 1..56 are 10..65 dB.
    static ULONG gainDbFromCode(ULONG code);
    static ULONG codeFromGainDb(ULONG decibels);

private:
    static ULONG flagBit(ULONG nodeType, ULONG channel);
    VOID writeGainField(ULONG channel, ULONG code);

    volatile ULONG* optionRegister_;
    volatile ULONG* codecGains_[kMicChannels];
    const ULONG* lastCodecCodes_;
    ULONG gainCodes_[kMicChannels];
};
