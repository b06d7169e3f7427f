#include "topology_miniport.h"

#include "topology_tables.h"
#include "common/pool_tags.h"

KGUARDED_MUTEX topologyMutex;

_Use_decl_annotations_
NTSTATUS CreateMiniportTopologyOstrel(PUNKNOWN* Unknown, REFCLSID, PUNKNOWN OuterUnknown, POOL_TYPE PoolType)
{
    PAGED_CODE();
    return createMiniport<OstrelMiniportTopology>(Unknown, OuterUnknown, PoolType, kPoolTagTopology);
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportTopology::Init(PUNKNOWN unknownAdapter, PRESOURCELIST, PPORTTOPOLOGY port)
{
    PAGED_CODE();
    NTSTATUS status = bind(unknownAdapter, port);
    if (!NT_SUCCESS(status))
        return status;
    // One-channel pairs (the 64-channel model's) get a filter too, so that
    // such a card starts; its controls are those of one channel.
    if (channelCount_ != 1 && channelCount_ != 2)
        return STATUS_INVALID_PARAMETER;
    describeFilter({kTopologyPins, kTopologyPinRoles, ARRAYSIZE(kTopologyPins)});
    built_ = true;
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportTopology::GetDescription(PPCFILTER_DESCRIPTOR* description)
{
    PAGED_CODE();
    if (!built_)
        return STATUS_INVALID_DEVICE_STATE;
    *description = &filter_;
    return STATUS_SUCCESS;
}
