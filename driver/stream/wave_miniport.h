// The WaveRT miniport of a pair: its filter's pins and the pair wiring.
// Streams, formats and the DMA copy come with the streaming work.
#pragma once

#include "pair_miniport.h"

_IRQL_requires_max_(PASSIVE_LEVEL)
NTSTATUS CreateMiniportWaveRTOstrel(_Outptr_ PUNKNOWN* Unknown, _In_ REFCLSID ClassId, _In_opt_ PUNKNOWN OuterUnknown,
                                    _In_ POOL_TYPE PoolType);

class OstrelMiniportWaveRT : public PairMiniport<IMiniportWaveRT, IOstrelWaveMiniport, IPortWaveRT> {
public:
    explicit OstrelMiniportWaveRT(PUNKNOWN outer) : PairMiniport(outer, IID_IMiniportWaveRT, IID_IOstrelWaveMiniport)
    {
    }
    _IRQL_requires_max_(PASSIVE_LEVEL)
    ~OstrelMiniportWaveRT() override;

    // IMiniport / IMiniportWaveRT
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS GetDescription(_Out_ PPCFILTER_DESCRIPTOR* description) override;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS Init(_In_ PUNKNOWN unknownAdapter, _In_opt_ PRESOURCELIST resourceList, _In_ PPORTWAVERT port) override;
    NTSTATUS NewStream(IMiniportWaveRTStream**, IPortWaveRTStream*, ULONG, BOOLEAN, PKSDATAFORMAT) override
    {
        return STATUS_NOT_SUPPORTED;
    }
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS GetDeviceDescription(_Out_ PDEVICE_DESCRIPTION description) override;

    // IOstrelWaveMiniport: setPair and pinOf are PairMiniport's.
    // Keeps a reference to the pair's topology miniport.
    _IRQL_requires_max_(PASSIVE_LEVEL)
    VOID setTopology(_In_opt_ IOstrelTopologyMiniport* topology) override;

private:
    IOstrelTopologyMiniport* topology_ = nullptr;
};
