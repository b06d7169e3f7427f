// The topology filter's node kinds and the per-filter state its handlers
// keep: the node map (kind of each node and node of each kind), the caches
// of values written per node kind and channel, and the mixer cross-points.
#pragma once

#include <wdm.h>

// Node kinds; on every model the node numbers equal them.
enum TopologyNodeKind : ULONG {
    KindRenderVolume = 0,
    KindRenderMute = 1,
    KindCaptureMute = 2,
    KindCaptureVolume = 3,
    KindSelection = 4,
    KindExternalOutMute = 5,
    KindExternalOutVolume = 6,
    KindExternalInMute = 7,
    KindAnalogInGain = 8,
    KindExternalInVolume = 9,
    KindMixerMute = 10,
    KindMixer = 11,
    KindClockSources = 12,
    KindSamplingRate = 13,
    KindMicGain = 14,       // the microphone option's nodes, 14 to 18
    KindMicPhantom = 15,
    KindMicPad = 16,
    KindMicPolarity = 17,
    KindMicEnable = 18,
    kNodeKinds = 19,
    KindMissing = 20,
};

// A set of node kinds, bit k for kind k.
constexpr ULONG kindBit(ULONG kind) { return 1u << kind; }
constexpr ULONG kindRange(ULONG first, ULONG last) { return ((2u << last) - 1) & ~((1u << first) - 1); }

constexpr ULONG kNoNode = 0xFFFFFFFF;
constexpr ULONG kAllChannels = 0xFFFFFFFF;
constexpr ULONG kCacheChannels = 32;
constexpr ULONG kMixerPorts = 8;  // mixer inputs and outputs, the bound of a selection

// Gains are tenths of a decibel on the card's scale: code = value + 901.
constexpr LONG kUnityCode = 901;
constexpr LONG kMinGain = -901;
constexpr LONG kMaxGain = 122;          // the range reported
constexpr LONG kMaxAppliedGain = 120;   // the highest written (code 1021)
constexpr LONG kMinAnalogInGain = -870; // codec code 0, half-decibel steps
constexpr LONG kMaxAnalogInGain = 400;
constexpr LONG kCodecUnityCode = 174;   // the codec's 0 dB
constexpr ULONG kMaxGainCode = 1023;

struct NodeMap {
    ULONG kindOfNode[kNodeKinds];
    ULONG nodeOfKind[kNodeKinds];

    VOID clear()
    {
        for (ULONG i = 0; i < kNodeKinds; ++i) {
            kindOfNode[i] = KindMissing;
            nodeOfKind[i] = kNoNode;
        }
    }
    VOID enter(ULONG node, ULONG kind)
    {
        kindOfNode[node] = kind;
        nodeOfKind[kind] = node;
    }
    ULONG kind(ULONG node) const { return node < kNodeKinds ? kindOfNode[node] : ULONG(KindMissing); }
};

// The last value written (or first read) per channel; bit c of validMask
// marks value[c] as known. Entries only become known: nothing forgets them.
struct ChannelCache {
    LONG value[kCacheChannels];
    ULONG validMask;

    VOID clear()
    {
        for (LONG& v : value)
            v = 0;
        validMask = 0;
    }
    bool valid(ULONG c) const { return c < kCacheChannels && (validMask & (1u << c)); }
    VOID set(ULONG c, LONG v)
    {
        if (c >= kCacheChannels)
            return;
        value[c] = v;
        validMask |= 1u << c;
    }
    // The channel's value, entered as `initial` when it was not known.
    LONG known(ULONG c, LONG initial)
    {
        if (!valid(c))
            set(c, initial);
        return c < kCacheChannels ? value[c] : initial;
    }
};

// One mixer cross-point, index input * 8 + output.
struct CrossPointEntry {
    ULONG valid;
    ULONG mute;
    LONG gain;
};
constexpr ULONG kCrossPoints = kMixerPorts * kMixerPorts;
