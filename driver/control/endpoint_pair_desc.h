// One subdevice pair of a card model: a WaveRT filter and a topology
// filter that the adapter registers together.
#pragma once

#include <wdm.h>

struct EndpointPairDesc {
    PCWSTR waveName;      // u"Wave1" ...
    PCWSTR topologyName;  // u"Topology1" ...
    USHORT endpointIndex; // stereo pair number, or channel number on a one-channel model
    USHORT channelCount;  // 1 or 2
};
