// Name GUIDs of the topology filters: the node names and the line connector
// pin names. The filters publish only these GUIDs; the installation file
// (driver/inf/ostrel.inf) binds each one to its display name in the media
// categories key, so no display name is written in code.
#pragma once

#include <wdm.h>

// The standard KS names of the volume and mute nodes 0 to 3
// (KSAUDFNAME_MASTER_VOLUME, _MASTER_MUTE, _WAVE_MUTE, _WAVE_VOLUME).
constexpr GUID ksAudioName(ULONG data1) { return {data1, 0x9905, 0x11D1, {0x95, 0xA9, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3}}; }
inline constexpr GUID kNameMasterVolume = ksAudioName(0x185FEDE3);  // node 0
inline constexpr GUID kNameMasterMute = ksAudioName(0x185FEDE4);    // node 1
inline constexpr GUID kNameWaveMute = ksAudioName(0x185FEDE6);      // node 2
inline constexpr GUID kNameWaveVolume = ksAudioName(0x185FEDE5);    // node 3

// The card's device-specific nodes 4 to 18; they differ in the first field.
constexpr GUID cardNodeName(ULONG data1) { return {data1, 0x4BBF, 0x4E6A, {0xBC, 0xE4, 0xD4, 0xE7, 0x11, 0x58, 0x10, 0xC2}}; }
inline constexpr GUID kNameChannelsSelection = cardNodeName(0x57DED999);  // node 4
inline constexpr GUID kNameExternalOutMute = cardNodeName(0x57DED2F0);    // node 5
inline constexpr GUID kNameExternalOutVolume = cardNodeName(0x57DED200);  // node 6
inline constexpr GUID kNameExternalInMute = cardNodeName(0x57DED3F0);     // node 7
inline constexpr GUID kNameAnalogInGain = cardNodeName(0x57DED301);       // node 8
inline constexpr GUID kNameExternalInVolume = cardNodeName(0x57DED300);   // node 9
inline constexpr GUID kNameMixerMute = cardNodeName(0x57DED1F0);          // node 10
inline constexpr GUID kNameMixer = cardNodeName(0x57DED100);              // node 11
inline constexpr GUID kNameClockSources = cardNodeName(0x57DED400);       // node 12
inline constexpr GUID kNameSamplingRate = cardNodeName(0x57DED500);       // node 13
inline constexpr GUID kNameMicPreampGain = cardNodeName(0x57DED302);      // node 14
inline constexpr GUID kNameMicPhantom = cardNodeName(0x57DED303);         // node 15, option bit 3c+16
inline constexpr GUID kNameMicPad = cardNodeName(0x57DED304);             // node 16, option bit 3c+17
inline constexpr GUID kNameMicPolarity = cardNodeName(0x57DED305);        // node 17, option bit 3c+18
inline constexpr GUID kNameMicEnabled = cardNodeName(0x57DED306);         // node 18, option bit c+22

// The name GUID of each node kind 0 to 18, in node order.
inline constexpr GUID kNodeNames[19] = {
    kNameMasterVolume,  kNameMasterMute,       kNameWaveMute,      kNameWaveVolume,     kNameChannelsSelection,
    kNameExternalOutMute, kNameExternalOutVolume, kNameExternalInMute, kNameAnalogInGain, kNameExternalInVolume,
    kNameMixerMute,     kNameMixer,            kNameClockSources,  kNameSamplingRate,   kNameMicPreampGain,
    kNameMicPhantom,    kNameMicPad,           kNameMicPolarity,   kNameMicEnabled,
};

// Line connector pin names. A pair's names are the bases with the pair
// index added to the first field: a two-channel pair p is named
// C8E9D000 + p (render) and C8E9D100 + p (capture); a one-channel pair p
// (the 64-channel model) C8E9D200 + p and C8E9D300 + p, so that models with
// different channel layouts never share a name. Pair indexes stay below 64,
// inside each block of 0x100.
inline constexpr GUID kRenderLineNameBase = {0xC8E9D000, 0xCA4A, 0x4AC6, {0x93, 0xFD, 0xA5, 0xEA, 0x0D, 0x39, 0x4C, 0xAD}};
inline constexpr GUID kCaptureLineNameBase = {0xC8E9D100, 0xCA4A, 0x4AC6, {0x93, 0xFD, 0xA5, 0xEA, 0x0D, 0x39, 0x4C, 0xAD}};
inline constexpr ULONG kOneChannelLineNameOffset = 0x200;
inline constexpr ULONG kMaxNamedPairs = 64;

constexpr GUID lineName(const GUID& base, ULONG pairIndex, USHORT channelCount)
{
    GUID name = base;
    name.Data1 += pairIndex + (channelCount == 1 ? kOneChannelLineNameOffset : 0);
    return name;
}
constexpr GUID renderLineName(ULONG pairIndex, USHORT channelCount)
{
    return lineName(kRenderLineNameBase, pairIndex, channelCount);
}
constexpr GUID captureLineName(ULONG pairIndex, USHORT channelCount)
{
    return lineName(kCaptureLineNameBase, pairIndex, channelCount);
}
