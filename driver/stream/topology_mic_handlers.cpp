// The microphone option's nodes (14 to 18; only on a card with the
// option): the preamplifier gain in whole decibels and the four flags,
// for the input channel of the caller's selection. The option's
// operations do the work (control/mic_option.h); they read the hardware
// on every GET.
#include "topology_describe.h"
#include "topology_miniport.h"

namespace {

bool isMicFlag(ULONG kind) { return kind >= KindMicPhantom && kind <= KindMicEnable; }

}  // namespace

_Use_decl_annotations_
NTSTATUS OstrelMiniportTopology::propertyMicGain(PPCPROPERTY_REQUEST r)
{
    PAGED_CODE();
    OstrelMiniportTopology* self = fromRequest(r);
    if (!self || self->nodes_.kind(r->Node) != KindMicGain)
        return STATUS_INVALID_PARAMETER;
    IOstrelCard* card = self->card_;
    const ULONG verb = requestVerb(r);
    if (verb & KSPROPERTY_TYPE_BASICSUPPORT) {
        ULONG access = 0;
        LONG minimum = 0, maximum = 0;
        card->nodeCapabilities(KindMicGain, &access);
        card->nodeChannelInfo(KindMicGain, &minimum, &maximum);
        const ULONG n = self->channelCount_;
        const ULONG flags = n > 2 ? KSPROPERTY_MEMBER_FLAG_BASICSUPPORT_MULTICHANNEL : 0;
        return describeChannels(r, {kVtI4, access, n, flags, minimum, maximum});
    }
    if (!(verb & (KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET)))
        return STATUS_INVALID_PARAMETER;
    TopologyLock lock;
    const ULONG ch = self->selections_.lookUp(PsGetCurrentThreadId()).inputSelection;
    if (ch >= self->channelCount_)
        return STATUS_INVALID_PARAMETER;
    NTSTATUS status = checkValue(r);
    if (!NT_SUCCESS(status))
        return status;
    if (verb & KSPROPERTY_TYPE_GET)
        status = card->nodeValue(KindMicGain, ch, static_cast<PLONG>(r->Value));
    else
        status = card->setNodeValue(KindMicGain, ch, *static_cast<const LONG*>(r->Value));
    if (NT_SUCCESS(status))
        r->ValueSize = sizeof(LONG);
    return status;
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportTopology::propertyMicFlag(PPCPROPERTY_REQUEST r)
{
    PAGED_CODE();
    OstrelMiniportTopology* self = fromRequest(r);
    const ULONG kind = self ? self->nodes_.kind(r->Node) : ULONG(KindMissing);
    if (!isMicFlag(kind))
        return STATUS_INVALID_PARAMETER;
    IOstrelCard* card = self->card_;
    const ULONG verb = requestVerb(r);
    if (verb & KSPROPERTY_TYPE_BASICSUPPORT) {
        ULONG access = 0;
        LONG minimum = 0, maximum = 0;
        card->nodeCapabilities(kind, &access);
        card->nodeChannelInfo(kind, &minimum, &maximum);
        const ULONG n = self->channelCount_;
        const ULONG flags = n > 2 ? KSPROPERTY_MEMBER_FLAG_BASICSUPPORT_MULTICHANNEL : 0;
        return describeChannels(r, {kVtBool, access, n, flags, minimum, maximum});
    }
    if (!(verb & (KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET)))
        return STATUS_INVALID_PARAMETER;
    TopologyLock lock;
    const ULONG ch = self->selections_.lookUp(PsGetCurrentThreadId()).inputSelection;
    if (ch >= self->channelCount_)
        return STATUS_INVALID_PARAMETER;
    NTSTATUS status = checkValue(r);
    if (!NT_SUCCESS(status))
        return status;
    if (verb & KSPROPERTY_TYPE_GET) {
        ULONG flag = 0;
        status = card->nodeBool(kind, ch, &flag);
        if (NT_SUCCESS(status))
            *static_cast<PULONG>(r->Value) = flag ? 1 : 0;
    } else {
        status = card->setNodeBool(kind, ch, (*static_cast<const ULONG*>(r->Value) & 0xFF) != 0);
    }
    if (NT_SUCCESS(status))
        r->ValueSize = sizeof(LONG);
    return status;
}
