// The microphone option's nodes (14 to 18; only on a card with the
// option): the preamplifier gain in whole decibels and the four flags,
// for the input channel of the caller's selection. The option's
// operations do the work (control/mic_option.h); they read the hardware
// on every GET.
#include "topology_describe.h"
#include "topology_miniport.h"

namespace {

// The option takes the gain as unsigned decibels, so a negative one would
// become its highest gain: below the range is 0 dB instead.
LONG preampGain(LONG decibels) { return decibels < 0 ? 0 : decibels; }

}  // namespace

NTSTATUS OstrelMiniportTopology::micNode(PPCPROPERTY_REQUEST r, ULONG kind)
{
    const ULONG verb = requestVerb(r);
    const bool gain = kind == KindMicGain;
    if (verb & KSPROPERTY_TYPE_BASICSUPPORT) {
        ULONG access = 0;
        LONG minimum = 0, maximum = 0;
        card_->nodeCapabilities(kind, &access);
        card_->nodeChannelInfo(kind, &minimum, &maximum);
        const ULONG flags = channelCount_ > 2 ? KSPROPERTY_MEMBER_FLAG_BASICSUPPORT_MULTICHANNEL : 0;
        return describeChannels(r, {gain ? kVtI4 : kVtBool, access, channelCount_, flags, minimum, maximum});
    }
    if (!(verb & (KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET)))
        return STATUS_INVALID_PARAMETER;
    TopologyLock lock;
    const ULONG ch = selections_.lookUp(PsGetCurrentThreadId()).inputSelection;
    if (ch >= channelCount_)
        return STATUS_INVALID_PARAMETER;
    NTSTATUS status = checkValue(r);
    if (!NT_SUCCESS(status))
        return status;
    auto* value = static_cast<PLONG>(r->Value);
    if (gain && (verb & KSPROPERTY_TYPE_GET)) {
        status = card_->nodeValue(kind, ch, value);
    } else if (gain) {
        status = card_->setNodeValue(kind, ch, preampGain(*value));
    } else if (verb & KSPROPERTY_TYPE_GET) {
        ULONG flag = 0;
        status = card_->nodeBool(kind, ch, &flag);
        *value = flag ? 1 : 0;  // a whole 4-byte value
    } else {
        status = card_->setNodeBool(kind, ch, (ULONG(*value) & 0xFF) != 0);
    }
    if (NT_SUCCESS(status))
        r->ValueSize = sizeof(LONG);
    return status;
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportTopology::propertyMicGain(PPCPROPERTY_REQUEST r)
{
    PAGED_CODE();
    ULONG kind;
    OstrelMiniportTopology* self = target(r, kindBit(KindMicGain), &kind);
    return self ? self->micNode(r, kind) : STATUS_INVALID_PARAMETER;
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportTopology::propertyMicFlag(PPCPROPERTY_REQUEST r)
{
    PAGED_CODE();
    ULONG kind;
    OstrelMiniportTopology* self = target(r, kindRange(KindMicPhantom, KindMicEnable), &kind);
    return self ? self->micNode(r, kind) : STATUS_INVALID_PARAMETER;
}
