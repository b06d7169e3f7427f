// The WaveRT filter's descriptor tables: static, ordered by WavePin
// (filter_ids.h). Included by wave_miniport.cpp only, so that the tables
// exist once.
//
//                 +-------------------------------------+
//                 |             Wave filter             |
//   render        |                                     |
//   stream  ----->| 0 RenderStream -> DAC RenderBridge 1 |-----> topology pin 0
//                 |                                     |
//   topology      |                                     |
//   pin 3   ----->| 2 CaptureBridge -> ADC CaptureStream 3 |-----> capture stream
//                 +-------------------------------------+
//
// Built at run time, where the card decides (PairMiniport::describeFilter):
// which halves a pair has, and the frequency bounds of the data ranges.
#pragma once

#include "filter_ids.h"
#include "miniport_interfaces.h"
#include "wave_ranges.h"

// ---- pins -------------------------------------------------------------------------

// One pin table per data range: index 0 for one-channel pairs, 1 for two.
static PKSDATARANGE const kWaveMonoRange[] = {&gWaveDataRanges[0].DataRange};
static PKSDATARANGE const kWaveStereoRange[] = {&gWaveDataRanges[1].DataRange};

#define OSTREL_WAVE_PIN(instances, ranges, flow, communication, category, name)              \
    {                                                                                         \
        instances,  /* MaxGlobalInstanceCount */                                              \
        instances,  /* MaxFilterInstanceCount */                                              \
        0,          /* MinFilterInstanceCount */                                              \
        nullptr,    /* AutomationTable */                                                     \
        {                                                                                     \
            0, nullptr, /* Interfaces */                                                      \
            0, nullptr, /* Mediums */                                                         \
            1, ranges,  /* DataRanges */                                                      \
            flow, communication, category, name, 0,                                           \
        },                                                                                    \
    }

#define OSTREL_WAVE_PINS(ranges)                                                                                  \
    {                                                                                                             \
        OSTREL_WAVE_PIN(1, ranges, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_SINK, &KSNODETYPE_LINE_CONNECTOR, nullptr), \
        OSTREL_WAVE_PIN(0, ranges, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_NONE, &KSCATEGORY_AUDIO, nullptr),         \
        OSTREL_WAVE_PIN(0, ranges, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_NONE, &KSCATEGORY_AUDIO, nullptr),          \
        OSTREL_WAVE_PIN(1, ranges, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_SINK, &PINNAME_CAPTURE,                    \
                        &KSAUDFNAME_RECORDING_CONTROL),                                                               \
    }

// WavePinRenderStream, WavePinRenderBridge, WavePinCaptureBridge, WavePinCaptureStream.
static const PCPIN_DESCRIPTOR kWaveMonoPins[] = OSTREL_WAVE_PINS(kWaveMonoRange);
static const PCPIN_DESCRIPTOR kWaveStereoPins[] = OSTREL_WAVE_PINS(kWaveStereoRange);
static_assert(ARRAYSIZE(kWaveMonoPins) == WavePinCount, "one descriptor per WavePin");
static_assert(ARRAYSIZE(kWaveStereoPins) == WavePinCount, "one descriptor per WavePin");

#undef OSTREL_WAVE_PINS
#undef OSTREL_WAVE_PIN

// The role of each pin in the pair's wiring.
static const PinRole kWavePinRoles[] = {
    RenderStream,   // WavePinRenderStream
    RenderBridge,   // WavePinRenderBridge
    CaptureBridge,  // WavePinCaptureBridge
    CaptureStream,  // WavePinCaptureStream
};
static_assert(ARRAYSIZE(kWavePinRoles) == WavePinCount, "one role per WavePin");

// ---- nodes and connections -----------------------------------------------------------

enum WaveNode : ULONG { WaveNodeDac = 0, WaveNodeAdc = 1, WaveNodeCount };

static const PCNODE_DESCRIPTOR kWaveNodes[] = {
    {0, nullptr, &KSNODETYPE_DAC, nullptr},  // WaveNodeDac
    {0, nullptr, &KSNODETYPE_ADC, nullptr},  // WaveNodeAdc
};
static_assert(ARRAYSIZE(kWaveNodes) == WaveNodeCount, "one descriptor per WaveNode");

// Both halves: the render path, then the capture path.
static const PCCONNECTION_DESCRIPTOR kWaveConnections[] = {
    {PCFILTER_NODE, WavePinRenderStream, WaveNodeDac, 1},
    {WaveNodeDac, 0, PCFILTER_NODE, WavePinRenderBridge},
    {PCFILTER_NODE, WavePinCaptureBridge, WaveNodeAdc, 1},
    {WaveNodeAdc, 0, PCFILTER_NODE, WavePinCaptureStream},
};
// A pair with the capture half only: its pins are 0 and 1, its node 0.
static const PCCONNECTION_DESCRIPTOR kWaveCaptureOnlyConnections[] = {
    {PCFILTER_NODE, 0, 0, 1},
    {0, 0, PCFILTER_NODE, 1},
};
constexpr ULONG kWaveHalfConnections = 2;
