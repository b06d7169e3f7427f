/*
 * Presents one channel pair of the card to PortCls as a wave filter, negotiates formats and hands
 * out streams. setPair comes first, since Init picks the data range, pins and nodes from the
 * channel count and the halves the pair has. DataRangeIntersection then builds a format from two
 * ranges, proposeDataFormat judges a complete one, and NewStream checks the format again before it
 * creates a stream. streams_ holds one uncounted pointer per pin; streamClosed clears it, and
 * PowerChangeNotify uses it to reach the open streams.
 */
#include "wave_miniport.h"

#include "wave_stream.h"
#include "wave_tables.h"
#include "common/pool_tags.h"

// Indexed by channel count minus one and shared by the filters of that width. The rates here hold
// only until Init writes the card's limits, so the array cannot be const.
KSDATARANGE_AUDIO gWaveDataRanges[2] = {
    {{{sizeof(KSDATARANGE_AUDIO), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM,
       KSDATAFORMAT_SPECIFIER_WAVEFORMATEX}},
     1, 16, 32, 8000, 192000},
    {{{sizeof(KSDATARANGE_AUDIO), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM,
       KSDATAFORMAT_SPECIFIER_WAVEFORMATEX}},
     2, 16, 32, 8000, 192000},
};

namespace {

// The filter's own property: the audio engine proposes formats with it.
const PCPROPERTY_ITEM kWaveFilterProperties[] = {
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_PROPOSEDATAFORMAT, KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_BASICSUPPORT,
     OstrelMiniportWaveRT::proposeDataFormat},
};
const PCAUTOMATION_TABLE kWaveFilterAutomation = {
    sizeof(PCPROPERTY_ITEM), ARRAYSIZE(kWaveFilterProperties), kWaveFilterProperties, 0, 0, nullptr, 0, 0, nullptr, 0};

// Both sizes start with the 64-byte KSDATAFORMAT: 64 + 40 for the extensible format, 64 + 18 for
// the plain one.
constexpr ULONG kExtensibleFormatBytes = sizeof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE);  // 104
constexpr ULONG kWaveFormatBytes = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX);      // 82

}  // namespace

_Use_decl_annotations_
NTSTATUS CreateMiniportWaveRTOstrel(PUNKNOWN* Unknown, REFCLSID, PUNKNOWN OuterUnknown, POOL_TYPE PoolType)
{
    PAGED_CODE();
    return createMiniport<OstrelMiniportWaveRT>(Unknown, OuterUnknown, PoolType, kPoolTagWave);
}

_Use_decl_annotations_
OstrelMiniportWaveRT::~OstrelMiniportWaveRT()
{
    // Gives back the reference that setTopology took.
    PAGED_CODE();
    if (topology_)
        topology_->Release();
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportWaveRT::NonDelegatingQueryInterface(REFIID iid, PVOID* object)
{
    // PortCls asks for this interface to learn whether the miniport wants power changes. The cast
    // selects the right base of the object, and the reference belongs to the caller.
    if (iid == IID_IPowerNotify) {
        *object = static_cast<IPowerNotify*>(this);
        AddRef();
        return STATUS_SUCCESS;
    }
    return PairMiniport::NonDelegatingQueryInterface(iid, object);
}

_Use_decl_annotations_
VOID OstrelMiniportWaveRT::setPair(ULONG pairIndex, USHORT endpointIndex, USHORT channelCount)
{
    // Must run while no stream is open: the pointers are dropped without a release, and an open
    // stream would no longer hear of power changes.
    PairMiniport::setPair(pairIndex, endpointIndex, channelCount);
    for (auto& s : streams_)
        s = nullptr;
}

_Use_decl_annotations_
VOID OstrelMiniportWaveRT::setTopology(IOstrelTopologyMiniport* topology)
{
    PAGED_CODE();
    // The new reference is taken before the old one is dropped, so setting the same topology again
    // cannot destroy it. Null just detaches the current one.
    if (topology)
        topology->AddRef();
    if (topology_)
        topology_->Release();
    topology_ = topology;
}

// Meaningful only after Init has set rangeIndex_.
const KSDATARANGE_AUDIO& OstrelMiniportWaveRT::dataRange() const { return gWaveDataRanges[rangeIndex_]; }

_Use_decl_annotations_
NTSTATUS OstrelMiniportWaveRT::Init(PUNKNOWN unknownAdapter, PRESOURCELIST, PPORTWAVERT port)
{
    PAGED_CODE();
    NTSTATUS status = bind(unknownAdapter, port);
    if (!NT_SUCCESS(status))
        return status;
    // Starting at D0 makes a first notification of D0 a no-op in PowerChangeNotify.
    powerState_ = PowerDeviceD0;
    // There are ranges and pin tables for one and two channels only; this check also keeps the
    // index below within 0 and 1.
    if (channelCount_ != 1 && channelCount_ != 2)
        return STATUS_INVALID_PARAMETER;
    rangeIndex_ = channelCount_ - 1u;
    gWaveDataRanges[rangeIndex_].MinimumSampleFrequency = card_->minSamplingRate();
    gWaveDataRanges[rangeIndex_].MaximumSampleFrequency = card_->maxSamplingRate();
    describeFilter({rangeIndex_ ? kWaveStereoPins : kWaveMonoPins, kWavePinRoles, WavePinCount});
    // The nodes and connections of the halves the pair has.
    ULONG render = kNoPin, capture = kNoPin;
    // A half the pair lacks leaves its variable at kNoPin, which the branches below test.
    pinOf(RenderStream, &render);
    pinOf(CaptureStream, &capture);
    filter_.AutomationTable = &kWaveFilterAutomation;
    // With playback alone, the filter takes just the first node and the leading
    // kWaveHalfConnections entries of the full table.
    if (render != kNoPin) {
        filter_.Nodes = kWaveNodes;
        filter_.NodeCount = capture != kNoPin ? ULONG(WaveNodeCount) : 1u;
        filter_.Connections = kWaveConnections;
        filter_.ConnectionCount = capture != kNoPin ? ARRAYSIZE(kWaveConnections) : kWaveHalfConnections;
    } else if (capture != kNoPin) {
        // Node numbers are positions in this array, so the ADC becomes node 0 when it stands
        // alone. That is why capture alone needs its own connection table.
        filter_.Nodes = &kWaveNodes[WaveNodeAdc];
        filter_.NodeCount = 1;
        filter_.Connections = kWaveCaptureOnlyConnections;
        filter_.ConnectionCount = kWaveHalfConnections;
    }
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportWaveRT::GetDescription(PPCFILTER_DESCRIPTOR* description)
{
    // The caller gets a pointer to the member, not a copy, so the descriptor lives only as long as
    // the miniport.
    PAGED_CODE();
    *description = &filter_;
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportWaveRT::DataRangeIntersection(ULONG, PKSDATARANGE clientDataRange, PKSDATARANGE myDataRange,
                                                     ULONG outputBufferLength, PVOID resultantFormat,
                                                     PULONG resultantFormatLength)
{
    PAGED_CODE();
    if (!clientDataRange || !myDataRange || !resultantFormatLength)
        return STATUS_INVALID_PARAMETER;
    // A DirectSound range expects a different structure around the wave format, which is not built
    // here.
    if (clientDataRange->Specifier == KSDATAFORMAT_SPECIFIER_DSOUND)
        return STATUS_NO_MATCH;
    // A client range too short to carry audio bounds matches nothing.
    if (clientDataRange->FormatSize < sizeof(KSDATARANGE_AUDIO) || myDataRange->FormatSize < sizeof(KSDATARANGE_AUDIO))
        return STATUS_NO_MATCH;
    // A zero length is a size query: it is answered with the 104 bytes needed, before the rates
    // are compared.
    if (outputBufferLength == 0) {
        *resultantFormatLength = kExtensibleFormatBytes;
        return STATUS_BUFFER_OVERFLOW;
    }
    if (outputBufferLength < kExtensibleFormatBytes || !resultantFormat)
        return STATUS_BUFFER_TOO_SMALL;
    auto* client = reinterpret_cast<const KSDATARANGE_AUDIO*>(clientDataRange);
    auto* mine = reinterpret_cast<const KSDATARANGE_AUDIO*>(myDataRange);
    // The ranges are disjoint when one ends below the start of the other; touching at a single
    // rate is enough to match.
    if (client->MaximumSampleFrequency < mine->MinimumSampleFrequency ||
        client->MinimumSampleFrequency > mine->MaximumSampleFrequency)
        return STATUS_NO_MATCH;

    auto* result = static_cast<KSDATAFORMAT_WAVEFORMATEXTENSIBLE*>(resultantFormat);
    RtlZeroMemory(result, sizeof *result);
    // The type GUIDs come from the filter's own range. The copied FormatSize is that of a range,
    // so it has to be replaced.
    RtlCopyMemory(&result->DataFormat, &mine->DataRange, sizeof(KSDATAFORMAT));
    result->DataFormat.FormatSize = kExtensibleFormatBytes;
    WAVEFORMATEX& w = result->WaveFormatExt.Format;
    w.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    w.nChannels = USHORT(mine->MaximumChannels);
    w.wBitsPerSample = USHORT(client->MaximumBitsPerSample > mine->MinimumBitsPerSample ? mine->MaximumBitsPerSample
                                                                                       : mine->MinimumBitsPerSample);
    // The card's current rate wins if the client allows it, otherwise the lower of the two maxima.
    // At 48000, a client range of 44100 to 96000 gives 48000, and one of 88200 to 96000 gives
    // 96000. A failed read that leaves 0 falls to the same rule when the client's minimum is above
    // 0.
    ULONG rate = 0;
    card_->currentSamplingRate(&rate);
    if (rate < client->MinimumSampleFrequency || rate > client->MaximumSampleFrequency)
        rate = client->MaximumSampleFrequency < mine->MaximumSampleFrequency ? client->MaximumSampleFrequency
                                                                             : mine->MaximumSampleFrequency;
    w.nSamplesPerSec = rate;
    // Samples wider than 16 bits occupy four bytes: 32-bit stereo gives 8 bytes a frame, or 384000
    // bytes a second at 48000.
    w.nBlockAlign = USHORT((w.wBitsPerSample > 16 ? 4 : 2) * w.nChannels);
    w.nAvgBytesPerSec = w.nBlockAlign * rate;
    // The bytes that follow WAVEFORMATEX in the extensible structure, 40 - 18.
    w.cbSize = 22;
    result->WaveFormatExt.Samples.wValidBitsPerSample = w.wBitsPerSample < 32 ? w.wBitsPerSample : 32;
    // Zero assigns the channels to no speaker positions.
    result->WaveFormatExt.dwChannelMask = 0;
    result->WaveFormatExt.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    result->DataFormat.SampleSize = w.nBlockAlign;
    *resultantFormatLength = kExtensibleFormatBytes;
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportWaveRT::NewStream(IMiniportWaveRTStream** stream, IPortWaveRTStream* portStream, ULONG pin,
                                         BOOLEAN capture, PKSDATAFORMAT dataFormat)
{
    PAGED_CODE();
    if (!stream || !portStream || !dataFormat)
        return STATUS_INVALID_PARAMETER;
    *stream = nullptr;
    ULONG render = kNoPin, captureStream = kNoPin;
    pinOf(RenderStream, &render);
    pinOf(CaptureStream, &captureStream);
    // The bound protects the streams_ index; the second test refuses the pins that are not stream
    // pins of this pair.
    if (pin >= WavePinCount || (pin != render && pin != captureStream))
        return STATUS_INVALID_PARAMETER;
    // A pin has one stream object at a time, so a further open receives the same object with its
    // own reference.
    if (streams_[pin]) {
        streams_[pin]->AddRef();
        *stream = streams_[pin];
        return STATUS_SUCCESS;
    }
    NTSTATUS status = checkStreamFormat(dataFormat, dataRange(), channelCount_);
    if (!NT_SUCCESS(status))
        return status;
    auto* s = new (POOL_FLAG_NON_PAGED, PoolTag("OSST")) OstrelMiniportWaveRTStream(this, portStream, card_, pin, capture);
    if (!s)
        return STATUS_INSUFFICIENT_RESOURCES;
    // This reference passes to the caller on success. If init fails, the release below gives it
    // up, and the stream is never entered in streams_.
    s->AddRef();
    status = s->init(dataFormat);
    if (!NT_SUCCESS(status)) {
        s->Release();
        return status;
    }
    streams_[pin] = s;
    *stream = s;
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
VOID OstrelMiniportWaveRT::streamClosed(ULONG pin, OstrelMiniportWaveRTStream* stream)
{
    // The comparison keeps a stream that is not the pin's current one from clearing another's
    // entry.
    if (pin < WavePinCount && streams_[pin] == stream)
        streams_[pin] = nullptr;
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportWaveRT::GetDeviceDescription(PDEVICE_DESCRIPTION description)
{
    PAGED_CODE();
    if (!description || !card_)
        return STATUS_INVALID_PARAMETER;
    RtlZeroMemory(description, sizeof *description);
    // A bus master with scatter/gather and 64-bit addressing, so buffers need be neither
    // contiguous nor below 4 GB.
    description->Master = TRUE;
    description->ScatterGather = TRUE;
    description->Dma32BitAddresses = TRUE;
    description->Dma64BitAddresses = TRUE;
    description->InterfaceType = PCIBus;
    // One mapping may cover the whole ring buffer.
    description->MaximumLength = card_->ringBufferBytes();
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
VOID OstrelMiniportWaveRT::PowerChangeNotify(POWER_STATE state)
{
    PAGED_CODE();
    DEVICE_POWER_STATE d = state.DeviceState;
    // Repeated states and values outside D0 to D3, such as PowerDeviceUnspecified, are not passed
    // on to the streams.
    if (d == powerState_ || d < PowerDeviceD0 || d > PowerDeviceD3)
        return;
    ULONG render = kNoPin, capture = kNoPin;
    pinOf(RenderStream, &render);
    pinOf(CaptureStream, &capture);
    for (ULONG pin : {render, capture})
        if (pin < WavePinCount && streams_[pin])
            streams_[pin]->powerChange(d);
    powerState_ = d;
}

// KSPROPERTY_PIN_PROPOSEDATAFORMAT: the formats the audio engine may use
// on a two-channel filter.
NTSTATUS OstrelMiniportWaveRT::proposeDataFormat(PPCPROPERTY_REQUEST r)
{
    PAGED_CODE();
    if (r->PropertyItem->Id != KSPROPERTY_PIN_PROPOSEDATAFORMAT)
        return STATUS_INVALID_DEVICE_REQUEST;
    // The cast goes through the interface that PortCls holds, so that static_cast can adjust the
    // address to the whole object, which has several bases.
    auto* self = static_cast<OstrelMiniportWaveRT*>(reinterpret_cast<IMiniportWaveRT*>(r->MajorTarget));
    if (r->Verb & KSPROPERTY_TYPE_BASICSUPPORT) {
        const ULONG access = KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_BASICSUPPORT;
        // The reply depends on the room given: a full description, or the access flags alone. A
        // 20-byte buffer, too short for the 40-byte description, gets just the flags.
        if (r->ValueSize >= sizeof(KSPROPERTY_DESCRIPTION)) {
            auto* d = static_cast<KSPROPERTY_DESCRIPTION*>(r->Value);
            RtlZeroMemory(d, r->ValueSize);
            d->AccessFlags = access;
            d->DescriptionSize = sizeof(KSPROPERTY_DESCRIPTION);
            r->ValueSize = sizeof(KSPROPERTY_DESCRIPTION);
            return STATUS_SUCCESS;
        }
        if (r->ValueSize >= sizeof(ULONG)) {
            *static_cast<ULONG*>(r->Value) = access;
            r->ValueSize = sizeof(ULONG);
            return STATUS_SUCCESS;
        }
        // No buffer at all asks for the size, answered with that of the flags; one to three bytes
        // are refused below.
        if (r->ValueSize == 0) {
            r->ValueSize = sizeof(ULONG);
            return STATUS_BUFFER_OVERFLOW;
        }
        r->ValueSize = 0;
        return STATUS_BUFFER_TOO_SMALL;
    }
    // The size query is answered with the plain format's 82 bytes, the least a proposal may have.
    if (r->ValueSize == 0) {
        r->ValueSize = kWaveFormatBytes;
        return STATUS_BUFFER_OVERFLOW;
    }
    if (r->ValueSize < kWaveFormatBytes)
        return STATUS_BUFFER_TOO_SMALL;
    if (!(r->Verb & KSPROPERTY_TYPE_SET))
        return STATUS_INVALID_PARAMETER;
    auto* f = static_cast<const KSDATAFORMAT_WAVEFORMATEX*>(r->Value);
    const WAVEFORMATEX& w = f->WaveFormatEx;
    const KSDATARANGE_AUDIO& range = self->dataRange();
    // The derived fields must agree exactly: 24-bit stereo at 48000 needs a block of 8 and 384000
    // bytes a second, so packed three-byte samples are refused. The channel tests make a mono
    // filter refuse every proposal.
    bool ok = f->DataFormat.MajorFormat == KSDATAFORMAT_TYPE_AUDIO && f->DataFormat.SubFormat == KSDATAFORMAT_SUBTYPE_PCM &&
              f->DataFormat.Specifier == KSDATAFORMAT_SPECIFIER_WAVEFORMATEX &&
              w.wBitsPerSample >= range.MinimumBitsPerSample && w.wBitsPerSample <= range.MaximumBitsPerSample &&
              w.nSamplesPerSec >= range.MinimumSampleFrequency && w.nSamplesPerSec <= range.MaximumSampleFrequency &&
              w.nBlockAlign == (w.wBitsPerSample > 16 ? 4 : 2) * w.nChannels &&
              w.nAvgBytesPerSec == ULONG(w.nBlockAlign) * w.nSamplesPerSec && w.nChannels == 2 &&
              self->channelCount_ >= 2;
    if (ok) {
        if (w.wFormatTag == WAVE_FORMAT_PCM) {
            // Plain PCM may carry no extra bytes.
            ok = w.cbSize == 0;
        } else if (w.wFormatTag == WAVE_FORMAT_EXTENSIBLE && r->ValueSize >= kExtensibleFormatBytes) {
            // Read only after the size check above, because an 82-byte value ends before the
            // channel mask. Mask 3 is front left and right; 0 names no positions.
            auto* x = static_cast<const KSDATAFORMAT_WAVEFORMATEXTENSIBLE*>(r->Value);
            ok = w.cbSize == 22 && (x->WaveFormatExt.dwChannelMask == 3 || x->WaveFormatExt.dwChannelMask == 0);
        } else {
            ok = false;  // another tag, or an extensible format cut short
        }
    }
    // The proposal is only judged; nothing is stored for a later NewStream.
    return ok ? STATUS_SUCCESS : STATUS_NO_MATCH;
}
