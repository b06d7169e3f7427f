// The WaveRT miniport of a pair: its filter (pins, DAC and ADC nodes, data
// ranges, the format proposal), format negotiation, its streams and the
// device's power state.
#pragma once

#include "pair_miniport.h"

class OstrelMiniportWaveRTStream;

_IRQL_requires_max_(PASSIVE_LEVEL)
NTSTATUS CreateMiniportWaveRTOstrel(_Outptr_ PUNKNOWN* Unknown, _In_ REFCLSID ClassId, _In_opt_ PUNKNOWN OuterUnknown,
                                    _In_ POOL_TYPE PoolType);

class OstrelMiniportWaveRT : public PairMiniport<IMiniportWaveRT, IOstrelWaveMiniport, IPortWaveRT>, public IPowerNotify {
public:
    explicit OstrelMiniportWaveRT(PUNKNOWN outer) : PairMiniport(outer, IID_IMiniportWaveRT, IID_IOstrelWaveMiniport)
    {
    }
    _IRQL_requires_max_(PASSIVE_LEVEL)
    ~OstrelMiniportWaveRT() override;

    DECLARE_STD_UNKNOWN()
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    // IMiniport / IMiniportWaveRT
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS GetDescription(_Out_ PPCFILTER_DESCRIPTOR* description) override;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS DataRangeIntersection(_In_ ULONG pinId, _In_ PKSDATARANGE clientDataRange, _In_ PKSDATARANGE myDataRange,
                                   _In_ ULONG outputBufferLength, _Out_opt_ PVOID resultantFormat,
                                   _Out_ PULONG resultantFormatLength) override;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS Init(_In_ PUNKNOWN unknownAdapter, _In_opt_ PRESOURCELIST resourceList, _In_ PPORTWAVERT port) override;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS NewStream(_Out_ IMiniportWaveRTStream** stream, _In_ IPortWaveRTStream* portStream, _In_ ULONG pin,
                       _In_ BOOLEAN capture, _In_ PKSDATAFORMAT dataFormat) override;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS GetDeviceDescription(_Out_ PDEVICE_DESCRIPTION description) override;

    // IPowerNotify
    _IRQL_requires_max_(PASSIVE_LEVEL)
    VOID PowerChangeNotify(_In_ POWER_STATE state) override;

    // IOstrelWaveMiniport: setPair and pinOf are PairMiniport's.
    _IRQL_requires_max_(PASSIVE_LEVEL)
    VOID setPair(ULONG pairIndex, USHORT endpointIndex, USHORT channelCount) override;
    // Keeps a reference to the pair's topology miniport.
    _IRQL_requires_max_(PASSIVE_LEVEL)
    VOID setTopology(_In_opt_ IOstrelTopologyMiniport* topology) override;

    // For the streams and the property handler.
    const KSDATARANGE_AUDIO& dataRange() const;
    USHORT channelCount() const { return channelCount_; }
    USHORT endpointIndex() const { return endpointIndex_; }
    IOstrelCard* card() const { return card_; }
    // A stream going away leaves its pin's entry.
    _IRQL_requires_max_(PASSIVE_LEVEL)
    VOID streamClosed(ULONG pin, OstrelMiniportWaveRTStream* stream);

    static NTSTATUS proposeDataFormat(PPCPROPERTY_REQUEST request);

private:
    IOstrelTopologyMiniport* topology_ = nullptr;
    DEVICE_POWER_STATE powerState_ = PowerDeviceD0;
    OstrelMiniportWaveRTStream* streams_[WavePinCount] = {};  // not referenced
    ULONG rangeIndex_ = 0;
};
