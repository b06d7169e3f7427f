// The WaveRT filter's descriptor tables: static, ordered by WavePin
// (filter_ids.h). Included by wave_miniport.cpp only, so that the tables
// exist once.
//
//                 +-------------------------------------+
//                 |             Wave filter             |
//   render        |                                     |
//   stream  ----->| 0 RenderStream       RenderBridge 1 |-----> topology pin 0
//                 |                                     |
//   topology      |                                     |
//   pin 3   ----->| 2 CaptureBridge     CaptureStream 3 |-----> capture stream
//                 +-------------------------------------+
//
// Built at run time, where the card decides (PairMiniport::describeFilter):
// which halves a pair has. The data ranges, the DAC and ADC nodes, their
// connections and the filter's automation table come with the streams.
#pragma once

#include "filter_ids.h"
#include "miniport_interfaces.h"

// ---- pins -------------------------------------------------------------------------

static const PCPIN_DESCRIPTOR kWavePins[] = {
    // WavePinRenderStream
    {
        1,        // MaxGlobalInstanceCount
        1,        // MaxFilterInstanceCount
        0,        // MinFilterInstanceCount
        nullptr,  // AutomationTable
        {
            0,                            // InterfacesCount
            nullptr,                      // Interfaces
            0,                            // MediumsCount
            nullptr,                      // Mediums
            0,                            // DataRangesCount
            nullptr,                      // DataRanges
            KSPIN_DATAFLOW_IN,            // DataFlow
            KSPIN_COMMUNICATION_SINK,     // Communication
            &KSNODETYPE_LINE_CONNECTOR,   // Category
            nullptr,                      // Name
            0,                            // Reserved
        },
    },
    // WavePinRenderBridge
    {
        0,        // MaxGlobalInstanceCount
        0,        // MaxFilterInstanceCount
        0,        // MinFilterInstanceCount
        nullptr,  // AutomationTable
        {
            0,                         // InterfacesCount
            nullptr,                   // Interfaces
            0,                         // MediumsCount
            nullptr,                   // Mediums
            0,                         // DataRangesCount
            nullptr,                   // DataRanges
            KSPIN_DATAFLOW_OUT,        // DataFlow
            KSPIN_COMMUNICATION_NONE,  // Communication
            &KSCATEGORY_AUDIO,         // Category
            nullptr,                   // Name
            0,                         // Reserved
        },
    },
    // WavePinCaptureBridge
    {
        0,        // MaxGlobalInstanceCount
        0,        // MaxFilterInstanceCount
        0,        // MinFilterInstanceCount
        nullptr,  // AutomationTable
        {
            0,                         // InterfacesCount
            nullptr,                   // Interfaces
            0,                         // MediumsCount
            nullptr,                   // Mediums
            0,                         // DataRangesCount
            nullptr,                   // DataRanges
            KSPIN_DATAFLOW_IN,         // DataFlow
            KSPIN_COMMUNICATION_NONE,  // Communication
            &KSCATEGORY_AUDIO,         // Category
            nullptr,                   // Name
            0,                         // Reserved
        },
    },
    // WavePinCaptureStream
    {
        1,        // MaxGlobalInstanceCount
        1,        // MaxFilterInstanceCount
        0,        // MinFilterInstanceCount
        nullptr,  // AutomationTable
        {
            0,                              // InterfacesCount
            nullptr,                        // Interfaces
            0,                              // MediumsCount
            nullptr,                        // Mediums
            0,                              // DataRangesCount
            nullptr,                        // DataRanges
            KSPIN_DATAFLOW_OUT,             // DataFlow
            KSPIN_COMMUNICATION_SINK,       // Communication
            &PINNAME_CAPTURE,               // Category
            &KSAUDFNAME_RECORDING_CONTROL,  // Name
            0,                              // Reserved
        },
    },
};
static_assert(ARRAYSIZE(kWavePins) == WavePinCount, "one descriptor per WavePin");

// The role of each pin in the pair's wiring.
static const PinRole kWavePinRoles[] = {
    RenderStream,   // WavePinRenderStream
    RenderBridge,   // WavePinRenderBridge
    CaptureBridge,  // WavePinCaptureBridge
    CaptureStream,  // WavePinCaptureStream
};
static_assert(ARRAYSIZE(kWavePinRoles) == WavePinCount, "one role per WavePin");
