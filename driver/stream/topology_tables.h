// The topology filter's static descriptor tables: pins ordered by
// TopologyPin (filter_ids.h), and each node kind's type and automation
// table. Included by topology_descriptor.cpp only, so that the tables
// exist once.
//
//             +-----------------------------------------------------------+
//             |                      Topology filter                      |
//   wave      |                                                           |
//   pin 1 --->| 0 RenderBridge -> [0 volume] -> [1 mute] -> LineOut 1     |---> line out
//             |                                                           |
//   line in ->| 2 LineIn -> [2 mute] -> [3 volume] -> CaptureBridge 3     |---> wave pin 2
//             |                                                           |
//             |  device-specific, unconnected: 4 selection, 5-9 external  |
//             |  controls, 10-11 mixer, 12 clock, 13 rate, (14-18 mic)    |
//             +-----------------------------------------------------------+
//
// Built at Init, where the card decides (topology_descriptor.cpp): which
// halves the pair has, the line pins' names (which carry the pair's number)
// and the option's nodes.
#pragma once

#include "filter_ids.h"
#include "miniport_interfaces.h"
#include "topology_describe.h"
#include "topology_miniport.h"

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

// ---- nodes ------------------------------------------------------------------------

#define OSTREL_PROPERTY(id, flags, handler) {&KSPROPSETID_Audio, id, flags, OstrelMiniportTopology::handler}
#define OSTREL_AUTOMATION(properties, events, eventCount)                                  \
    {                                                                                      \
        sizeof(PCPROPERTY_ITEM), ARRAYSIZE(properties), properties, sizeof(PCEVENT_ITEM),  \
            eventCount, events, 0, 0, nullptr, 0                                           \
    }

static const PCPROPERTY_ITEM kVolumeProperties[] = {
    OSTREL_PROPERTY(KSPROPERTY_AUDIO_VOLUMELEVEL, kNodeAccess, propertyVolume),
    OSTREL_PROPERTY(KSPROPERTY_AUDIO_CPU_RESOURCES, KSPROPERTY_TYPE_GET, propertyCpuResources),
};
static const PCPROPERTY_ITEM kMuteProperties[] = {
    OSTREL_PROPERTY(KSPROPERTY_AUDIO_MUTE, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET, propertyMute),
    OSTREL_PROPERTY(KSPROPERTY_AUDIO_CPU_RESOURCES, KSPROPERTY_TYPE_GET, propertyCpuResources),
};
// Every device-specific node is read, written and described; the rate
// node refuses a write itself.
#define OSTREL_DEV_SPECIFIC(name, handler)                                                   \
    static const PCPROPERTY_ITEM name[] = {                                                  \
        OSTREL_PROPERTY(KSPROPERTY_AUDIO_DEV_SPECIFIC, kNodeAccess, handler),                \
    }
OSTREL_DEV_SPECIFIC(kSelectionProperties, propertySelection);
OSTREL_DEV_SPECIFIC(kExternalProperties, propertyExternal);
OSTREL_DEV_SPECIFIC(kCrossPointProperties, propertyCrossPoint);
OSTREL_DEV_SPECIFIC(kClockProperties, propertyClock);
OSTREL_DEV_SPECIFIC(kRateProperties, propertyRate);
OSTREL_DEV_SPECIFIC(kMicGainProperties, propertyMicGain);
OSTREL_DEV_SPECIFIC(kMicFlagProperties, propertyMicFlag);
#undef OSTREL_DEV_SPECIFIC
#undef OSTREL_PROPERTY

// The render volume's control change event: registering succeeds; it
// never fires.
static const PCEVENT_ITEM kControlChangeEvents[] = {
    {&KSEVENTSETID_AudioControlChange, KSEVENT_CONTROL_CHANGE,
     PCEVENT_ITEM_FLAG_ENABLE | PCEVENT_ITEM_FLAG_BASICSUPPORT, OstrelMiniportTopology::eventControlChange},
};

static const PCAUTOMATION_TABLE kRenderVolumeAutomation =
    OSTREL_AUTOMATION(kVolumeProperties, kControlChangeEvents, ARRAYSIZE(kControlChangeEvents));
static const PCAUTOMATION_TABLE kCaptureVolumeAutomation = OSTREL_AUTOMATION(kVolumeProperties, nullptr, 0);
static const PCAUTOMATION_TABLE kMuteAutomation = OSTREL_AUTOMATION(kMuteProperties, nullptr, 0);
static const PCAUTOMATION_TABLE kSelectionAutomation = OSTREL_AUTOMATION(kSelectionProperties, nullptr, 0);
static const PCAUTOMATION_TABLE kExternalAutomation = OSTREL_AUTOMATION(kExternalProperties, nullptr, 0);
static const PCAUTOMATION_TABLE kCrossPointAutomation = OSTREL_AUTOMATION(kCrossPointProperties, nullptr, 0);
static const PCAUTOMATION_TABLE kClockAutomation = OSTREL_AUTOMATION(kClockProperties, nullptr, 0);
static const PCAUTOMATION_TABLE kRateAutomation = OSTREL_AUTOMATION(kRateProperties, nullptr, 0);
static const PCAUTOMATION_TABLE kMicGainAutomation = OSTREL_AUTOMATION(kMicGainProperties, nullptr, 0);
static const PCAUTOMATION_TABLE kMicFlagAutomation = OSTREL_AUTOMATION(kMicFlagProperties, nullptr, 0);
#undef OSTREL_AUTOMATION

struct NodeKindDescriptor {
    const GUID* type;
    const PCAUTOMATION_TABLE* automation;
};

// By TopologyNodeKind; the names are common/name_guids.h's kNodeNames.
static const NodeKindDescriptor kNodeKindDescriptors[kNodeKinds] = {
    {&KSNODETYPE_VOLUME, &kRenderVolumeAutomation},       // KindRenderVolume
    {&KSNODETYPE_MUTE, &kMuteAutomation},                 // KindRenderMute
    {&KSNODETYPE_MUTE, &kMuteAutomation},                 // KindCaptureMute
    {&KSNODETYPE_VOLUME, &kCaptureVolumeAutomation},      // KindCaptureVolume
    {&KSNODETYPE_DEV_SPECIFIC, &kSelectionAutomation},    // KindSelection
    {&KSNODETYPE_DEV_SPECIFIC, &kExternalAutomation},     // KindExternalOutMute
    {&KSNODETYPE_DEV_SPECIFIC, &kExternalAutomation},     // KindExternalOutVolume
    {&KSNODETYPE_DEV_SPECIFIC, &kExternalAutomation},     // KindExternalInMute
    {&KSNODETYPE_DEV_SPECIFIC, &kExternalAutomation},     // KindAnalogInGain
    {&KSNODETYPE_DEV_SPECIFIC, &kExternalAutomation},     // KindExternalInVolume
    {&KSNODETYPE_DEV_SPECIFIC, &kCrossPointAutomation},   // KindMixerMute
    {&KSNODETYPE_DEV_SPECIFIC, &kCrossPointAutomation},   // KindMixer
    {&KSNODETYPE_DEV_SPECIFIC, &kClockAutomation},        // KindClockSources
    {&KSNODETYPE_DEV_SPECIFIC, &kRateAutomation},         // KindSamplingRate
    {&KSNODETYPE_DEV_SPECIFIC, &kMicGainAutomation},      // KindMicGain
    {&KSNODETYPE_DEV_SPECIFIC, &kMicFlagAutomation},      // KindMicPhantom
    {&KSNODETYPE_DEV_SPECIFIC, &kMicFlagAutomation},      // KindMicPad
    {&KSNODETYPE_DEV_SPECIFIC, &kMicFlagAutomation},      // KindMicPolarity
    {&KSNODETYPE_DEV_SPECIFIC, &kMicFlagAutomation},      // KindMicEnable
};
