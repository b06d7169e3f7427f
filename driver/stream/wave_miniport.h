// The WaveRT miniport of a pair: its filter's pins and the pair wiring.
// Streams, formats and the DMA copy come with the streaming work.
#pragma once

#include "control/ostrel_card_itf.h"
#include "pair_wiring.h"

NTSTATUS CreateMiniportWaveRTOstrel(PUNKNOWN* Unknown, REFCLSID ClassId, PUNKNOWN OuterUnknown, POOL_TYPE PoolType);

class OstrelMiniportWaveRT : public IMiniportWaveRT, public IOstrelWaveMiniport, public CUnknown {
public:
    explicit OstrelMiniportWaveRT(PUNKNOWN outer) : CUnknown(outer) {}
    ~OstrelMiniportWaveRT() override;
    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    // IMiniport / IMiniportWaveRT
    NTSTATUS GetDescription(PPCFILTER_DESCRIPTOR* description) override;
    NTSTATUS DataRangeIntersection(ULONG, PKSDATARANGE, PKSDATARANGE, ULONG, PVOID, PULONG) override
    {
        return STATUS_NOT_IMPLEMENTED;
    }
    NTSTATUS Init(PUNKNOWN unknownAdapter, PRESOURCELIST resourceList, PPORTWAVERT port) override;
    NTSTATUS NewStream(IMiniportWaveRTStream**, IPortWaveRTStream*, ULONG, BOOLEAN, PKSDATAFORMAT) override
    {
        return STATUS_NOT_SUPPORTED;
    }
    NTSTATUS GetDeviceDescription(PDEVICE_DESCRIPTION description) override;

    // IOstrelWaveMiniport
    VOID setPair(ULONG pairIndex, USHORT endpointIndex, USHORT channelCount) override;
    NTSTATUS pinOf(PinRole role, PULONG pin) override;
    VOID setTopology(IOstrelTopologyMiniport* topology) override;

private:
    PPORTWAVERT port_ = nullptr;
    IOstrelCard* card_ = nullptr;
    IOstrelTopologyMiniport* topology_ = nullptr;
    PairWiring wiring_;
    PCPIN_DESCRIPTOR pins_[4] = {};
    PCFILTER_DESCRIPTOR filter_ = {};
};
