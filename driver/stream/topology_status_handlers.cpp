// The card's clock and rate status: clock sources (node 12: the available
// sources and the current one; a write sets the first clock priority) and
// the sampling rate (node 13, read only; a locked rate carries bit 24).
// Neither keeps state here, so neither takes topologyMutex.
#include "topology_describe.h"
#include "topology_miniport.h"

namespace {

constexpr ULONG kClockSources = 4;  // word clock, AES11, digital audio input, internal
constexpr ULONG kRateLocked = 0x01000000;

}  // namespace

_Use_decl_annotations_
NTSTATUS OstrelMiniportTopology::propertyClock(PPCPROPERTY_REQUEST r)
{
    PAGED_CODE();
    OstrelMiniportTopology* self = fromRequest(r);
    if (!self || self->nodes_.kind(r->Node) != KindClockSources)
        return STATUS_INVALID_PARAMETER;
    const ULONG verb = requestVerb(r);
    if (verb & KSPROPERTY_TYPE_BASICSUPPORT)
        return describeRange(r, kVtUi4, 0, 0xFFFFFFFF);
    if (!NT_SUCCESS(checkValue(r)))
        return STATUS_INVALID_PARAMETER;
    IOstrelCard* card = self->card_;
    if (verb & KSPROPERTY_TYPE_GET) {
        ULONG mask = 0;
        for (ULONG i = 0; i < kClockSources; ++i) {
            UCHAR available = 0;
            if (NT_SUCCESS(card->syncSourceAvailable(i, &available)) && available)
                mask |= 1u << i;
        }
        // A card that cannot tell its source (the 64-channel model) says so.
        ULONG source = 0;
        NTSTATUS status = card->currentClockSource(&source);
        if (!NT_SUCCESS(status))
            return status;
        *static_cast<PULONG>(r->Value) = (mask << 16) + source;
        r->ValueSize = sizeof(ULONG);
        return STATUS_SUCCESS;
    }
    if (verb & KSPROPERTY_TYPE_SET) {
        // The first priority from the low byte; the second and third none.
        return card->setClockPriorities(*static_cast<const ULONG*>(r->Value) & 0xFF);
    }
    return STATUS_INVALID_PARAMETER;
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportTopology::propertyRate(PPCPROPERTY_REQUEST r)
{
    PAGED_CODE();
    OstrelMiniportTopology* self = fromRequest(r);
    if (!self || self->nodes_.kind(r->Node) != KindSamplingRate)
        return STATUS_INVALID_PARAMETER;
    const ULONG verb = requestVerb(r);
    if (verb & KSPROPERTY_TYPE_BASICSUPPORT)
        return describeRange(r, kVtUi4, 0, 0xFFFFFFFF);
    if (!NT_SUCCESS(checkValue(r)))
        return STATUS_INVALID_PARAMETER;
    if (!(verb & KSPROPERTY_TYPE_GET))
        return STATUS_INVALID_PARAMETER;  // the rate is set by the card's own control requests
    ULONG locked = 0;
    ULONG rate = 0;
    self->card_->lockedSamplingRate(&locked);
    if (locked != 0) {
        rate = locked | kRateLocked;
    } else {
        NTSTATUS status = self->card_->currentSamplingRate(&rate);
        if (!NT_SUCCESS(status))
            return status;
    }
    *static_cast<PULONG>(r->Value) = rate;
    r->ValueSize = sizeof(ULONG);
    return STATUS_SUCCESS;
}
