// The topology miniport of a pair: its filter's pins and the pair wiring.
// The volume, mute, mixer and device-specific nodes and their property
// handlers are added with the topology filter's own work.
#pragma once

#include "control/ostrel_card_itf.h"
#include "pair_wiring.h"

// Serialises the topology property handlers of all cards.
extern KGUARDED_MUTEX topologyMutex;

NTSTATUS CreateMiniportTopologyOstrel(PUNKNOWN* Unknown, REFCLSID ClassId, PUNKNOWN OuterUnknown, POOL_TYPE PoolType);

class OstrelMiniportTopology : public IMiniportTopology, public IOstrelTopologyMiniport, public CUnknown {
public:
    explicit OstrelMiniportTopology(PUNKNOWN outer) : CUnknown(outer) {}
    ~OstrelMiniportTopology() override;
    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    // IMiniport / IMiniportTopology
    NTSTATUS GetDescription(PPCFILTER_DESCRIPTOR* description) override;
    NTSTATUS DataRangeIntersection(ULONG, PKSDATARANGE, PKSDATARANGE, ULONG, PVOID, PULONG) override
    {
        return STATUS_NOT_IMPLEMENTED;
    }
    NTSTATUS Init(PUNKNOWN unknownAdapter, PRESOURCELIST resourceList, PPORTTOPOLOGY port) override;

    // IOstrelTopologyMiniport
    VOID setPair(ULONG pairIndex, USHORT endpointIndex, USHORT channelCount) override;
    NTSTATUS pinOf(PinRole role, PULONG pin) override;

private:
    PPORTTOPOLOGY port_ = nullptr;
    IOstrelCard* card_ = nullptr;
    PairWiring wiring_;
    bool built_ = false;
    PCPIN_DESCRIPTOR pins_[4] = {};
    PCFILTER_DESCRIPTOR filter_ = {};
};
