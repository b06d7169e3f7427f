// The topology miniport of a pair: its filter's pins and the pair wiring.
// The volume, mute, mixer and device-specific nodes and their property
// handlers are added with the topology filter's own work.
#pragma once

#include "pair_miniport.h"

// Serialises the topology property handlers of all cards.
extern KGUARDED_MUTEX topologyMutex;

_IRQL_requires_max_(PASSIVE_LEVEL)
NTSTATUS CreateMiniportTopologyOstrel(_Outptr_ PUNKNOWN* Unknown, _In_ REFCLSID ClassId,
                                      _In_opt_ PUNKNOWN OuterUnknown, _In_ POOL_TYPE PoolType);

class OstrelMiniportTopology
    : public PairMiniport<IMiniportTopology, IOstrelTopologyMiniport, IPortTopology> {
public:
    explicit OstrelMiniportTopology(PUNKNOWN outer)
        : PairMiniport(outer, IID_IMiniportTopology, IID_IOstrelTopologyMiniport)
    {
    }

    // IMiniport / IMiniportTopology
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS GetDescription(_Out_ PPCFILTER_DESCRIPTOR* description) override;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS Init(_In_ PUNKNOWN unknownAdapter, _In_opt_ PRESOURCELIST resourceList, _In_ PPORTTOPOLOGY port) override;

    // IOstrelTopologyMiniport: setPair and pinOf are PairMiniport's.

private:
    bool built_ = false;
};
