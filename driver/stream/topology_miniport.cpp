#include "topology_miniport.h"

#include "control/pool_tags.h"

KGUARDED_MUTEX topologyMutex;

namespace {

// One analog range shared by every topology filter.
KSDATARANGE makeAnalogRange()
{
    KSDATARANGE r = {};
    r.FormatSize = sizeof(KSDATARANGE);
    r.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    r.SubFormat = KSDATAFORMAT_SUBTYPE_ANALOG;
    r.Specifier = KSDATAFORMAT_SPECIFIER_NONE;
    return r;
}
KSDATARANGE analogRange = makeAnalogRange();
const PKSDATARANGE analogRanges[] = {&analogRange};

PCPIN_DESCRIPTOR bridgePin(KSPIN_DATAFLOW flow, const GUID* category)
{
    PCPIN_DESCRIPTOR p = {};
    p.KsPinDescriptor.DataRangesCount = 1;
    p.KsPinDescriptor.DataRanges = analogRanges;
    p.KsPinDescriptor.DataFlow = flow;
    p.KsPinDescriptor.Communication = KSPIN_COMMUNICATION_NONE;
    p.KsPinDescriptor.Category = category;
    return p;
}

}  // namespace

NTSTATUS CreateMiniportTopologyOstrel(PUNKNOWN* Unknown, REFCLSID, PUNKNOWN OuterUnknown, POOL_TYPE PoolType)
{
    return createMiniport<OstrelMiniportTopology>(Unknown, OuterUnknown, PoolType, kPoolTagTopology);
}

OstrelMiniportTopology::~OstrelMiniportTopology()
{
    if (card_)
        card_->Release();
    if (port_)
        port_->Release();
}

NTSTATUS OstrelMiniportTopology::NonDelegatingQueryInterface(REFIID iid, PVOID* object)
{
    if (iid == IID_IMiniport || iid == IID_IMiniportTopology) {
        *object = static_cast<IMiniportTopology*>(this);
    } else if (iid == IID_IOstrelTopologyMiniport) {
        *object = static_cast<IOstrelTopologyMiniport*>(this);
    } else {
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    AddRef();
    return STATUS_SUCCESS;
}

VOID OstrelMiniportTopology::setPair(ULONG pairIndex, USHORT endpointIndex, USHORT channelCount)
{
    wiring_.set(pairIndex, endpointIndex, channelCount);
}

NTSTATUS OstrelMiniportTopology::pinOf(PinRole role, PULONG pin) { return wiring_.pinOf(role, pin); }

NTSTATUS OstrelMiniportTopology::Init(PUNKNOWN unknownAdapter, PRESOURCELIST, PPORTTOPOLOGY port)
{
    PAGED_CODE();
    if (!unknownAdapter || !port)
        return STATUS_INVALID_PARAMETER;
    // One-channel pairs (the 64-channel model's) get a filter too, so that
    // such a card starts; its controls are those of one channel.
    if (wiring_.channelCount != 1 && wiring_.channelCount != 2)
        return STATUS_INVALID_PARAMETER;
    NTSTATUS status = unknownAdapter->QueryInterface(IID_IOstrelCard, reinterpret_cast<PVOID*>(&card_));
    if (!NT_SUCCESS(status))
        return status;
    port->AddRef();
    port_ = port;

    ULONG count = 0;
    if (wiring_.pairIndex < card_->renderEndpointCount()) {
        pins_[wiring_.addPin(RenderBridge, count)] = bridgePin(KSPIN_DATAFLOW_IN, &KSCATEGORY_AUDIO);
        pins_[wiring_.addPin(RenderStream, count)] = bridgePin(KSPIN_DATAFLOW_OUT, &KSNODETYPE_LINE_CONNECTOR);
    }
    if (wiring_.pairIndex < card_->captureEndpointCount()) {
        pins_[wiring_.addPin(CaptureBridge, count)] = bridgePin(KSPIN_DATAFLOW_IN, &KSNODETYPE_LINE_CONNECTOR);
        pins_[wiring_.addPin(CaptureStream, count)] = bridgePin(KSPIN_DATAFLOW_OUT, &KSCATEGORY_AUDIO);
    }
    describeFilter(filter_, pins_, count);
    built_ = true;
    return STATUS_SUCCESS;
}

NTSTATUS OstrelMiniportTopology::GetDescription(PPCFILTER_DESCRIPTOR* description)
{
    if (!built_)
        return STATUS_INVALID_DEVICE_STATE;
    *description = &filter_;
    return STATUS_SUCCESS;
}
