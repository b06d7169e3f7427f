// The topology filter's descriptor tables: static, ordered by TopologyPin
// (filter_ids.h). Included by topology_miniport.cpp only, so that the
// tables exist once.
//
//                 +-------------------------------------+
//                 |           Topology filter           |
//   wave          |                                     |
//   pin 1   ----->| 0 RenderBridge           LineOut 1 |-----> line out
//                 |                                     |
//   line in ----->| 2 LineIn           CaptureBridge 3 |-----> wave pin 2
//                 +-------------------------------------+
//
// Built at run time, where the card decides (PairMiniport::describeFilter):
// which halves a pair has. The volume, mute and device-specific nodes, the
// connections through them, the line pins' names (which carry the pair's
// number) and the option's nodes come with the topology filter's own work;
// the option's nodes depend on the card.
#pragma once

#include "filter_ids.h"
#include "miniport_interfaces.h"

// ---- data ranges ------------------------------------------------------------------

// One analog range, shared by every pin of every topology filter. Not
// const: PortCls takes the ranges through pointers to modifiable records.
static KSDATARANGE kAnalogRange = {{
    sizeof(KSDATARANGE),          // FormatSize
    0,                            // Flags
    0,                            // SampleSize
    0,                            // Reserved
    KSDATAFORMAT_TYPE_AUDIO,      // MajorFormat
    KSDATAFORMAT_SUBTYPE_ANALOG,  // SubFormat
    KSDATAFORMAT_SPECIFIER_NONE,  // Specifier
}};

static const PKSDATARANGE kAnalogRanges[] = {&kAnalogRange};

// ---- pins -------------------------------------------------------------------------

// Every pin: no instances of its own, one analog range, no interfaces,
// mediums or automation.
#define OSTREL_TOPOLOGY_PIN(flow, category)                                                     \
    {                                                                                           \
        0,        /* MaxGlobalInstanceCount */                                                  \
        0,        /* MaxFilterInstanceCount */                                                  \
        0,        /* MinFilterInstanceCount */                                                  \
        nullptr,  /* AutomationTable */                                                         \
        {                                                                                       \
            0,                         /* InterfacesCount */                                    \
            nullptr,                   /* Interfaces */                                         \
            0,                         /* MediumsCount */                                       \
            nullptr,                   /* Mediums */                                            \
            ARRAYSIZE(kAnalogRanges),  /* DataRangesCount */                                    \
            kAnalogRanges,             /* DataRanges */                                         \
            flow,                      /* DataFlow */                                           \
            KSPIN_COMMUNICATION_NONE,  /* Communication */                                      \
            category,                  /* Category */                                           \
            nullptr,                   /* Name */                                               \
            0,                         /* Reserved */                                           \
        },                                                                                      \
    }

static const PCPIN_DESCRIPTOR kTopologyPins[] = {
    // TopologyPinRenderBridge
    OSTREL_TOPOLOGY_PIN(KSPIN_DATAFLOW_IN, &KSCATEGORY_AUDIO),
    // TopologyPinLineOut
    OSTREL_TOPOLOGY_PIN(KSPIN_DATAFLOW_OUT, &KSNODETYPE_LINE_CONNECTOR),
    // TopologyPinLineIn
    OSTREL_TOPOLOGY_PIN(KSPIN_DATAFLOW_IN, &KSNODETYPE_LINE_CONNECTOR),
    // TopologyPinCaptureBridge
    OSTREL_TOPOLOGY_PIN(KSPIN_DATAFLOW_OUT, &KSCATEGORY_AUDIO),
};
#undef OSTREL_TOPOLOGY_PIN
static_assert(ARRAYSIZE(kTopologyPins) == TopologyPinCount, "one descriptor per TopologyPin");

// The role of each pin in the pair's wiring.
static const PinRole kTopologyPinRoles[] = {
    RenderBridge,   // TopologyPinRenderBridge
    RenderStream,   // TopologyPinLineOut
    CaptureBridge,  // TopologyPinLineIn
    CaptureStream,  // TopologyPinCaptureBridge
};
static_assert(ARRAYSIZE(kTopologyPinRoles) == TopologyPinCount, "one role per TopologyPin");
