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

NTSTATUS OstrelMiniportTopology::statusNode(PPCPROPERTY_REQUEST r, ULONG kind)
{
    const ULONG verb = requestVerb(r);
    if (verb & KSPROPERTY_TYPE_BASICSUPPORT)
        return describeNode(r, kind);
    if (!NT_SUCCESS(checkValue(r)))
        return STATUS_INVALID_PARAMETER;
    auto* value = static_cast<PULONG>(r->Value);
    if (kind == KindClockSources && (verb & KSPROPERTY_TYPE_SET)) {
        // The first priority from the low byte; the second and third none.
        return card_->setClockPriorities(*value & 0xFF);
    }
    if (!(verb & KSPROPERTY_TYPE_GET))
        return STATUS_INVALID_PARAMETER;  // the rate is set by the card's own control requests
    NTSTATUS status = STATUS_SUCCESS;
    if (kind == KindClockSources) {
        ULONG mask = 0;
        for (ULONG i = 0; i < kClockSources; ++i) {
            UCHAR available = 0;
            if (NT_SUCCESS(card_->syncSourceAvailable(i, &available)) && available)
                mask |= 1u << i;
        }
        // A card that cannot tell its source (the 64-channel model) says so.
        ULONG source = 0;
        status = card_->currentClockSource(&source);
        *value = (mask << 16) + source;
    } else {
        ULONG locked = 0;
        card_->lockedSamplingRate(&locked);
        if (locked != 0)
            *value = locked | kRateLocked;
        else
            status = card_->currentSamplingRate(value);
    }
    if (NT_SUCCESS(status))
        r->ValueSize = sizeof(ULONG);
    return status;
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportTopology::propertyClock(PPCPROPERTY_REQUEST r)
{
    PAGED_CODE();
    ULONG kind;
    OstrelMiniportTopology* self = target(r, kindBit(KindClockSources), &kind);
    return self ? self->statusNode(r, kind) : STATUS_INVALID_PARAMETER;
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportTopology::propertyRate(PPCPROPERTY_REQUEST r)
{
    PAGED_CODE();
    ULONG kind;
    OstrelMiniportTopology* self = target(r, kindBit(KindSamplingRate), &kind);
    return self ? self->statusNode(r, kind) : STATUS_INVALID_PARAMETER;
}
