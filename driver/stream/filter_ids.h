// Pin identifiers of the two filters of a subdevice pair. The descriptor
// tables (wave_tables.h, topology_tables.h) are ordered by these enums.
#pragma once

#include <wdm.h>

// The WaveRT filter: the render half, then the capture half.
enum WavePin : ULONG {
    WavePinRenderStream = 0,   // render stream in (sink)
    WavePinRenderBridge = 1,   // to the topology filter
    WavePinCaptureBridge = 2,  // from the topology filter
    WavePinCaptureStream = 3,  // capture stream out (sink)
    WavePinCount
};

// The topology filter: the render half, then the capture half.
enum TopologyPin : ULONG {
    TopologyPinRenderBridge = 0,   // from the wave filter
    TopologyPinLineOut = 1,        // the render line connector
    TopologyPinLineIn = 2,         // the capture line connector
    TopologyPinCaptureBridge = 3,  // to the wave filter
    TopologyPinCount
};

// Both filters put two render pins before two capture pins.
constexpr ULONG kRenderHalfPins = 2;
