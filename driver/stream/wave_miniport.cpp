#include "wave_miniport.h"

#include "wave_tables.h"
#include "common/pool_tags.h"

_Use_decl_annotations_
NTSTATUS CreateMiniportWaveRTOstrel(PUNKNOWN* Unknown, REFCLSID, PUNKNOWN OuterUnknown, POOL_TYPE PoolType)
{
    PAGED_CODE();
    return createMiniport<OstrelMiniportWaveRT>(Unknown, OuterUnknown, PoolType, kPoolTagWave);
}

_Use_decl_annotations_
OstrelMiniportWaveRT::~OstrelMiniportWaveRT()
{
    PAGED_CODE();
    if (topology_)
        topology_->Release();
}

_Use_decl_annotations_
VOID OstrelMiniportWaveRT::setTopology(IOstrelTopologyMiniport* topology)
{
    PAGED_CODE();
    if (topology)
        topology->AddRef();
    if (topology_)
        topology_->Release();
    topology_ = topology;
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportWaveRT::Init(PUNKNOWN unknownAdapter, PRESOURCELIST, PPORTWAVERT port)
{
    PAGED_CODE();
    NTSTATUS status = bind(unknownAdapter, port);
    if (!NT_SUCCESS(status))
        return status;
    describeFilter({kWavePins, kWavePinRoles, ARRAYSIZE(kWavePins)});
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportWaveRT::GetDescription(PPCFILTER_DESCRIPTOR* description)
{
    PAGED_CODE();
    *description = &filter_;
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportWaveRT::GetDeviceDescription(PDEVICE_DESCRIPTION description)
{
    PAGED_CODE();
    if (!description || !card_)
        return STATUS_INVALID_PARAMETER;
    return card_->dmaConfigCopy(description);
}
