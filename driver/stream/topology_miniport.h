// OstrelMiniportTopology: the topology filter of a subdevice pair. It
// describes the pair's analog side (render: volume, mute, line out;
// capture: line in, mute, volume) and publishes the card-wide controls the
// manager drives by node name: the per-thread channel selection, external
// volumes and mutes, the analog input gain, the mixer cross-points, clock
// and rate status and the microphone option's nodes. Values reach the card
// through its gain, mixer, clock and option operations; the caches hold
// what was written so that polls do not read the hardware.
#pragma once

#include "pair_miniport.h"
#include "topology_nodes.h"
#include "topology_selection.h"

// Serialises the topology property handlers of all cards; initialised by
// DriverEntry.
extern KGUARDED_MUTEX topologyMutex;

_IRQL_requires_max_(PASSIVE_LEVEL)
NTSTATUS CreateMiniportTopologyOstrel(_Outptr_ PUNKNOWN* Unknown, _In_ REFCLSID ClassId,
                                      _In_opt_ PUNKNOWN OuterUnknown, _In_ POOL_TYPE PoolType);

// The filter's descriptor tables, allocated by Init (paged pool, "OSTP").
struct TopologyTables;

class OstrelMiniportTopology
    : public PairMiniport<IMiniportTopology, IOstrelTopologyMiniport, IPortTopology> {
public:
    explicit OstrelMiniportTopology(PUNKNOWN outer)
        : PairMiniport(outer, IID_IMiniportTopology, IID_IOstrelTopologyMiniport)
    {
    }
    _IRQL_requires_max_(PASSIVE_LEVEL)
    ~OstrelMiniportTopology() override;

    // IMiniport / IMiniportTopology
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS GetDescription(_Out_ PPCFILTER_DESCRIPTOR* description) override;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS Init(_In_ PUNKNOWN unknownAdapter, _In_opt_ PRESOURCELIST resourceList, _In_ PPORTTOPOLOGY port) override;

    // IOstrelTopologyMiniport: setPair and pinOf are PairMiniport's.

    // Property and event handlers, as the node automation tables name them
    // (topology_tables.h). PortCls calls them at PASSIVE_LEVEL on the
    // requesting client's thread.
    _IRQL_requires_max_(PASSIVE_LEVEL) static NTSTATUS propertyVolume(_In_ PPCPROPERTY_REQUEST request);
    _IRQL_requires_max_(PASSIVE_LEVEL) static NTSTATUS propertyMute(_In_ PPCPROPERTY_REQUEST request);
    _IRQL_requires_max_(PASSIVE_LEVEL) static NTSTATUS propertyCpuResources(_In_ PPCPROPERTY_REQUEST request);
    _IRQL_requires_max_(PASSIVE_LEVEL) static NTSTATUS eventControlChange(_In_ PPCEVENT_REQUEST request);
    _IRQL_requires_max_(PASSIVE_LEVEL) static NTSTATUS propertySelection(_In_ PPCPROPERTY_REQUEST request);
    _IRQL_requires_max_(PASSIVE_LEVEL) static NTSTATUS propertyExternal(_In_ PPCPROPERTY_REQUEST request);
    _IRQL_requires_max_(PASSIVE_LEVEL) static NTSTATUS propertyCrossPoint(_In_ PPCPROPERTY_REQUEST request);
    _IRQL_requires_max_(PASSIVE_LEVEL) static NTSTATUS propertyClock(_In_ PPCPROPERTY_REQUEST request);
    _IRQL_requires_max_(PASSIVE_LEVEL) static NTSTATUS propertyRate(_In_ PPCPROPERTY_REQUEST request);
    _IRQL_requires_max_(PASSIVE_LEVEL) static NTSTATUS propertyMicGain(_In_ PPCPROPERTY_REQUEST request);
    _IRQL_requires_max_(PASSIVE_LEVEL) static NTSTATUS propertyMicFlag(_In_ PPCPROPERTY_REQUEST request);

private:
    class NodeAppender;

    // The filter a request is for when its node is of one of `kinds` (bit
    // k for kind k), with that kind; else null.
    static OstrelMiniportTopology* target(const PCPROPERTY_REQUEST* request, ULONG kinds, ULONG* kind);

    // topology_descriptor.cpp
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS buildDescriptor();
    VOID addNode(ULONG kind);
    VOID addConnection(ULONG fromNode, ULONG fromPin, ULONG toNode, ULONG toPin);
    VOID releaseBindings();

    // topology_path_handlers.cpp: the standard volume and mute nodes.
    NTSTATUS volumeLevel(PPCPROPERTY_REQUEST request, ULONG kind);
    NTSTATUS mute(PPCPROPERTY_REQUEST request, ULONG kind);
    NTSTATUS applyVolume(ULONG kind, ULONG channel, LONG value, LONG muted);
    ULONG hardwareChannel(ULONG channel) const { return ULONG(endpointIndex_) * channelCount_ + channel; }

    // topology_control_handlers.cpp: the selection, external controls and
    // cross-points (the helpers run under topologyMutex).
    NTSTATUS selectedControl(PPCPROPERTY_REQUEST request, ULONG kind);
    LONG externalValue(ULONG kind, ULONG channel);
    VOID setExternal(ULONG kind, ULONG channel, LONG value);
    CrossPointEntry& crossPoint(ULONG input, ULONG output);
    VOID setCrossPoint(ULONG kind, ULONG input, ULONG output, LONG value);

    // topology_status_handlers.cpp: clock and rate.
    NTSTATUS statusNode(PPCPROPERTY_REQUEST request, ULONG kind);
    // topology_mic_handlers.cpp: the microphone option's nodes.
    NTSTATUS micNode(PPCPROPERTY_REQUEST request, ULONG kind);

    bool built_ = false;
    SelectionTable selections_;
    NodeMap nodes_ = {};
    ChannelCache pathCaches_[kNodeKinds] = {};     // nodes 0 to 3
    ChannelCache controlCaches_[kNodeKinds] = {};  // nodes 5 to 9
    CrossPointEntry crossPoints_[kCrossPoints] = {};
    GUID renderLineName_ = {};
    GUID captureLineName_ = {};
    TopologyTables* tables_ = nullptr;
};

// Holds topologyMutex for a scope.
class TopologyLock {
public:
    _IRQL_requires_max_(APC_LEVEL) TopologyLock() { KeAcquireGuardedMutex(&topologyMutex); }
    _IRQL_requires_max_(APC_LEVEL) ~TopologyLock() { KeReleaseGuardedMutex(&topologyMutex); }
    TopologyLock(const TopologyLock&) = delete;
    TopologyLock& operator=(const TopologyLock&) = delete;
};
