#include "wave_miniport.h"

#include "control/pool_tags.h"

namespace {

PCPIN_DESCRIPTOR pin(ULONG instances, KSPIN_DATAFLOW flow, KSPIN_COMMUNICATION communication, const GUID* category,
                     const GUID* name)
{
    PCPIN_DESCRIPTOR p = {};
    p.MaxGlobalInstanceCount = instances;
    p.MaxFilterInstanceCount = instances;
    p.KsPinDescriptor.DataFlow = flow;
    p.KsPinDescriptor.Communication = communication;
    p.KsPinDescriptor.Category = category;
    p.KsPinDescriptor.Name = name;
    return p;
}

}  // namespace

NTSTATUS CreateMiniportWaveRTOstrel(PUNKNOWN* Unknown, REFCLSID, PUNKNOWN OuterUnknown, POOL_TYPE PoolType)
{
    return createMiniport<OstrelMiniportWaveRT>(Unknown, OuterUnknown, PoolType, kPoolTagWave);
}

OstrelMiniportWaveRT::~OstrelMiniportWaveRT()
{
    if (topology_)
        topology_->Release();
    if (card_)
        card_->Release();
    if (port_)
        port_->Release();
}

NTSTATUS OstrelMiniportWaveRT::NonDelegatingQueryInterface(REFIID iid, PVOID* object)
{
    if (iid == IID_IMiniport || iid == IID_IMiniportWaveRT) {
        *object = static_cast<IMiniportWaveRT*>(this);
    } else if (iid == IID_IOstrelWaveMiniport) {
        *object = static_cast<IOstrelWaveMiniport*>(this);
    } else {
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    AddRef();
    return STATUS_SUCCESS;
}

VOID OstrelMiniportWaveRT::setPair(ULONG pairIndex, USHORT endpointIndex, USHORT channelCount)
{
    wiring_.set(pairIndex, endpointIndex, channelCount);
}

NTSTATUS OstrelMiniportWaveRT::pinOf(PinRole role, PULONG pin) { return wiring_.pinOf(role, pin); }

VOID OstrelMiniportWaveRT::setTopology(IOstrelTopologyMiniport* topology)
{
    if (topology)
        topology->AddRef();
    if (topology_)
        topology_->Release();
    topology_ = topology;
}

NTSTATUS OstrelMiniportWaveRT::Init(PUNKNOWN unknownAdapter, PRESOURCELIST, PPORTWAVERT port)
{
    PAGED_CODE();
    if (!unknownAdapter || !port)
        return STATUS_INVALID_PARAMETER;
    NTSTATUS status = unknownAdapter->QueryInterface(IID_IOstrelCard, reinterpret_cast<PVOID*>(&card_));
    if (!NT_SUCCESS(status))
        return status;
    port->AddRef();
    port_ = port;
    ULONG count = 0;
    if (wiring_.pairIndex < card_->renderEndpointCount()) {
        pins_[wiring_.addPin(RenderStream, count)] =
            pin(1, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_SINK, &KSNODETYPE_LINE_CONNECTOR, nullptr);
        pins_[wiring_.addPin(RenderBridge, count)] =
            pin(0, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_NONE, &KSCATEGORY_AUDIO, nullptr);
    }
    if (wiring_.pairIndex < card_->captureEndpointCount()) {
        pins_[wiring_.addPin(CaptureBridge, count)] =
            pin(0, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_NONE, &KSCATEGORY_AUDIO, nullptr);
        pins_[wiring_.addPin(CaptureStream, count)] =
            pin(1, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_SINK, &PINNAME_CAPTURE, &KSAUDFNAME_RECORDING_CONTROL);
    }
    describeFilter(filter_, pins_, count);
    return STATUS_SUCCESS;
}

NTSTATUS OstrelMiniportWaveRT::GetDescription(PPCFILTER_DESCRIPTOR* description)
{
    *description = &filter_;
    return STATUS_SUCCESS;
}

NTSTATUS OstrelMiniportWaveRT::GetDeviceDescription(PDEVICE_DESCRIPTION description)
{
    if (!description || !card_)
        return STATUS_INVALID_PARAMETER;
    return card_->dmaConfigCopy(description);
}
