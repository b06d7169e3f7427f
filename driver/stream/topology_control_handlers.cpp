// The manager's controls: the per-thread channel selection (node 4), the
// external volumes, mutes and the analog input gain (5 to 9), and the
// mixer cross-points (10, 11). Each request holds topologyMutex from its
// selection look-up to its end. Reads of nodes 5 to 11 come from the
// caches once a channel or cross-point is known; writes go to the card
// whatever the cached mutes say.
#include "topology_describe.h"
#include "topology_miniport.h"

namespace {

LONG appliedGain(LONG value) { return value < kMaxAppliedGain ? value : kMaxAppliedGain; }

bool isCrossPoint(ULONG kind) { return kind == KindMixerMute || kind == KindMixer; }

// The codec's code of an analog input gain, truncated toward zero. Kept
// inside the 10-bit range: the codec keeps a code's low 10 bits, so a
// gain below the range would otherwise wrap to the loudest codes.
ULONG analogInCode(LONG value)
{
    const LONG code = (value - kMinAnalogInGain) / 5;
    if (code < 0)
        return 0;
    return code > LONG(kMaxGainCode) ? kMaxGainCode : ULONG(code);
}

}  // namespace

_Use_decl_annotations_
NTSTATUS OstrelMiniportTopology::propertySelection(PPCPROPERTY_REQUEST r)
{
    PAGED_CODE();
    ULONG kind;
    OstrelMiniportTopology* self = target(r, kindBit(KindSelection), &kind);
    if (!self)
        return STATUS_INVALID_PARAMETER;
    const ULONG verb = requestVerb(r);
    if (verb & KSPROPERTY_TYPE_BASICSUPPORT)
        return describeNode(r, kind);
    TopologyLock lock;
    ThreadSelection& entry = self->selections_.lookUp(PsGetCurrentThreadId());
    NTSTATUS status = checkValue(r);
    if (!NT_SUCCESS(status))
        return status;
    if (verb & KSPROPERTY_TYPE_GET) {
        *static_cast<PULONG>(r->Value) = (entry.inputSelection << 16) + entry.outputSelection;
        r->ValueSize = sizeof(ULONG);
        return STATUS_SUCCESS;
    }
    if (verb & KSPROPERTY_TYPE_SET) {
        const ULONG word = *static_cast<const ULONG*>(r->Value);
        const ULONG input = word >> 16;
        const ULONG output = word & 0xFFFF;
        if (input >= kMixerPorts || output >= kMixerPorts)
            return STATUS_INVALID_PARAMETER;  // the entry keeps its selection
        entry.inputSelection = input;
        entry.outputSelection = output;
        return STATUS_SUCCESS;
    }
    return STATUS_INVALID_PARAMETER;
}

// The value of an external control, computed from the card at the first
// access of the channel and cached from then on.
LONG OstrelMiniportTopology::externalValue(ULONG kind, ULONG ch)
{
    ChannelCache& cache = controlCaches_[kind];
    if (cache.valid(ch))
        return cache.value[ch];
    LONG value = 0;  // the mutes start unmuted
    switch (kind) {
    case KindExternalOutVolume:
        value = LONG(card_->externalOutGain(ch)) - kUnityCode;
        break;
    case KindAnalogInGain:
        value = (LONG(card_->analogInGain(ch)) - kCodecUnityCode) * 5;
        break;
    case KindExternalInVolume:
        value = LONG(card_->externalInGain(ch)) - kUnityCode;
        break;
    default:
        break;
    }
    cache.set(ch, value);
    return value;
}

VOID OstrelMiniportTopology::setExternal(ULONG kind, ULONG ch, LONG v)
{
    LONG cached = v;
    switch (kind) {
    case KindExternalOutMute: {
        // The volume is known before the channel is muted, so that
        // unmuting a channel never read gives back the card's volume.
        const LONG volume = externalValue(KindExternalOutVolume, ch);
        card_->setExternalOutGain(ch, v ? 0 : ULONG(volume + kUnityCode));
        break;
    }
    case KindExternalOutVolume:
        cached = appliedGain(v);
        card_->setExternalOutGain(ch, ULONG(cached + kUnityCode));
        break;
    case KindExternalInMute: {
        const LONG volume = externalValue(KindExternalInVolume, ch);
        card_->setExternalInGain(ch, v ? 0 : ULONG(volume + kUnityCode));
        break;
    }
    case KindAnalogInGain:
        card_->setAnalogInGain(ch, analogInCode(v));
        break;
    case KindExternalInVolume:
        cached = appliedGain(v);
        card_->setExternalInGain(ch, ULONG(cached + kUnityCode));
        break;
    default:
        return;
    }
    controlCaches_[kind].set(ch, cached);
}

// The cross-point's entry, filled from the card the first time: a code of
// 0 reads as gain 0, muted.
CrossPointEntry& OstrelMiniportTopology::crossPoint(ULONG input, ULONG output)
{
    CrossPointEntry& e = crossPoints_[input * kMixerPorts + output];
    if (!e.valid) {
        const ULONG code = card_->mixerGain(input, output);
        e.gain = code ? LONG(code) - kUnityCode : 0;
        e.mute = code ? 0 : 1;
        e.valid = 1;
    }
    return e;
}

VOID OstrelMiniportTopology::setCrossPoint(ULONG kind, ULONG in, ULONG out, LONG value)
{
    if (kind == KindMixerMute) {
        // Filled first even when muting, so that unmuting a cross-point
        // never read before gives back the gain the card had.
        CrossPointEntry& e = crossPoint(in, out);
        card_->setMixerGain(in, out, value ? 0 : ULONG(e.gain + kUnityCode));
        e.mute = value ? 1 : 0;
        return;
    }
    // The gain is written whatever the entry's mute says; it is kept as
    // asked, the code as applied.
    CrossPointEntry& e = crossPoints_[in * kMixerPorts + out];
    card_->setMixerGain(in, out, ULONG(appliedGain(value) + kUnityCode));
    e.gain = value;
    e.valid = 1;
}

// Nodes 5 to 11: the channel or cross-point of the caller's selection.
NTSTATUS OstrelMiniportTopology::selectedControl(PPCPROPERTY_REQUEST r, ULONG kind)
{
    const ULONG verb = requestVerb(r);
    if (verb & KSPROPERTY_TYPE_BASICSUPPORT)
        return describeNode(r, kind);
    if (!(verb & (KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET)))
        return STATUS_INVALID_PARAMETER;
    NTSTATUS status = checkValue(r);
    if (!NT_SUCCESS(status))
        return status;
    TopologyLock lock;
    const ThreadSelection& entry = selections_.lookUp(PsGetCurrentThreadId());
    const ULONG in = entry.inputSelection;
    const ULONG out = entry.outputSelection;
    auto* value = static_cast<PLONG>(r->Value);
    const bool get = verb & KSPROPERTY_TYPE_GET;
    if (isCrossPoint(kind)) {
        if (get)
            *value = kind == KindMixer ? crossPoint(in, out).gain : LONG(crossPoint(in, out).mute);
        else
            setCrossPoint(kind, in, out, *value);
    } else {
        const ULONG ch = kind == KindExternalOutMute || kind == KindExternalOutVolume ? out : in;
        if (get)
            *value = externalValue(kind, ch);
        else
            setExternal(kind, ch, *value);
    }
    r->ValueSize = sizeof(LONG);
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportTopology::propertyExternal(PPCPROPERTY_REQUEST r)
{
    PAGED_CODE();
    ULONG kind;
    OstrelMiniportTopology* self = target(r, kindRange(KindExternalOutMute, KindExternalInVolume), &kind);
    return self ? self->selectedControl(r, kind) : STATUS_INVALID_PARAMETER;
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportTopology::propertyCrossPoint(PPCPROPERTY_REQUEST r)
{
    PAGED_CODE();
    ULONG kind;
    OstrelMiniportTopology* self = target(r, kindBit(KindMixerMute) | kindBit(KindMixer), &kind);
    return self ? self->selectedControl(r, kind) : STATUS_INVALID_PARAMETER;
}
