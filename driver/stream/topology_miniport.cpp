/*
 * Brings a topology filter up and down and finds the filter that a property request is meant for.
 * Init binds the card and port, checks the channel count, sets the line names and builds the
 * descriptor, and only then raises built_, without which GetDescription and target refuse to work.
 */
#include "topology_miniport.h"

#include "common/name_guids.h"
#include "common/pool_tags.h"
#include "topology_descriptor.h"

KGUARDED_MUTEX topologyMutex;

_Use_decl_annotations_
NTSTATUS CreateMiniportTopologyOstrel(PUNKNOWN* Unknown, REFCLSID, PUNKNOWN OuterUnknown, POOL_TYPE PoolType)
{
    PAGED_CODE();
    return createMiniport<OstrelMiniportTopology>(Unknown, OuterUnknown, PoolType, kPoolTagTopology);
}

_Use_decl_annotations_
OstrelMiniportTopology::~OstrelMiniportTopology()
{
    PAGED_CODE();
    if (tables_)
        ExFreePoolWithTag(tables_, kPoolTagTopology);
    tables_ = nullptr;
}

// Init calls this after any failure, even one in bind, so either pointer may be null. Clearing
// them makes a second call harmless.
VOID OstrelMiniportTopology::releaseBindings()
{
    if (card_)
        card_->Release();
    card_ = nullptr;
    if (port_)
        port_->Release();
    port_ = nullptr;
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportTopology::Init(PUNKNOWN unknownAdapter, PRESOURCELIST, PPORTTOPOLOGY port)
{
    PAGED_CODE();
    selections_.clear();
    NTSTATUS status = bind(unknownAdapter, port);
    // One-channel pairs (the 64-channel model's) get a filter too, so that
    // such a card starts; its controls are those of one channel.
    if (NT_SUCCESS(status) && channelCount_ != 1 && channelCount_ != 2)
        status = STATUS_INVALID_PARAMETER;
    if (NT_SUCCESS(status)) {
        // The pin table built next points at these two members instead of copying them, so they
        // must stay unchanged while the descriptor is in use.
        renderLineName_ = renderLineName(pairIndex_, channelCount_);
        captureLineName_ = captureLineName(pairIndex_, channelCount_);
        status = buildDescriptor();
    }
    if (!NT_SUCCESS(status)) {
        releaseBindings();
        return status;
    }
    built_ = true;
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportTopology::GetDescription(PPCFILTER_DESCRIPTOR* description)
{
    PAGED_CODE();
    if (!built_)
        return STATUS_INVALID_DEVICE_STATE;
    *description = &filter_;
    return STATUS_SUCCESS;
}

// PortCls hands the miniport's IMiniport interface as the major target.
OstrelMiniportTopology* OstrelMiniportTopology::target(const PCPROPERTY_REQUEST* request, ULONG kinds, ULONG* kind)
{
    if (!request || !request->MajorTarget)
        return nullptr;
    // The casts go down one base at a time because the class has several interface bases, and each
    // step may adjust the pointer.
    auto* miniport = static_cast<IMiniportTopology*>(static_cast<IMiniport*>(request->MajorTarget));
    auto* self = static_cast<OstrelMiniportTopology*>(miniport);
    const ULONG k = self->nodes_.kind(request->Node);  // KindMissing for no node or one beyond
    // The range test comes before the shift, which KindMissing must not reach. For kinds 10 and 11
    // the mask is 0xC00: kind 10 gives 0x400 and passes, kind 9 gives 0x200 and is refused. *kind
    // is left unset on refusal.
    if (!self->built_ || k >= kNodeKinds || !(kinds & (1u << k)))
        return nullptr;
    *kind = k;
    return self;
}
