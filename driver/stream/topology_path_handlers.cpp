// The standard nodes of the two paths: volume (nodes 0 and 3), mute (1 and
// 2), CPU resources (0 to 3) and the render volume's control change event.
// Values are tenths of a decibel on the card's gain scale, on these nodes
// too. A mute acts on every channel of its path; only its cached value is
// per channel.
#include "topology_describe.h"
#include "topology_miniport.h"

namespace {

// The mute of a volume's path and the volume of a mute's.
ULONG muteOfPath(ULONG volumeKind) { return volumeKind == KindRenderVolume ? KindRenderMute : KindCaptureMute; }
ULONG volumeOfPath(ULONG muteKind) { return muteKind == KindRenderMute ? KindRenderVolume : KindCaptureVolume; }

}  // namespace

NTSTATUS OstrelMiniportTopology::applyVolume(ULONG kind, ULONG channel, LONG value, LONG muted)
{
    if (channel != kAllChannels && channel >= channelCount_)
        return STATUS_UNSUCCESSFUL;
    const LONG applied = value < kMaxAppliedGain ? value : kMaxAppliedGain;
    const ULONG code = muted ? 0 : ULONG(applied + kUnityCode);
    for (ULONG j = 0; j < channelCount_; ++j) {
        if (channel != kAllChannels && channel != j)
            continue;
        // The card refuses a code outside 0 to 1023 and keeps the register.
        if (kind == KindRenderVolume)
            card_->setPlaybackGain(hardwareChannel(j), code);
        else
            card_->setCaptureGain(hardwareChannel(j), code);
    }
    return STATUS_SUCCESS;
}

NTSTATUS OstrelMiniportTopology::volumeLevel(PPCPROPERTY_REQUEST r, ULONG kind)
{
    const ULONG verb = requestVerb(r);
    if (verb == KSPROPERTY_TYPE_BASICSUPPORT) {
        // One range holds for every channel of a one- or two-channel filter.
        const ULONG n = channelCount_ < 3 ? 1 : channelCount_;
        const ULONG flags = channelCount_ > 2 ? KSPROPERTY_MEMBER_FLAG_BASICSUPPORT_MULTICHANNEL : 0;
        return describeVolume(r, {kVtI4, kNodeAccess, n, flags, kMinGain, kMaxGain});
    }
    if (!(verb & (KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET)))
        return STATUS_INVALID_PARAMETER;
    if (r->InstanceSize < sizeof(ULONG) || !r->Instance || r->ValueSize < sizeof(LONG) || !r->Value)
        return STATUS_INVALID_PARAMETER;
    const ULONG channel = *static_cast<const ULONG*>(r->Instance);
    if (channel != kAllChannels && channel >= channelCount_)
        return STATUS_INVALID_PARAMETER;
    TopologyLock lock;
    if (verb & KSPROPERTY_TYPE_GET) {
        if (channel == kAllChannels)
            return STATUS_INVALID_PARAMETER;
        const ULONG hw = hardwareChannel(channel);
        const ULONG code = kind == KindRenderVolume ? card_->playbackGain(hw) : card_->captureGain(hw);
        *static_cast<PLONG>(r->Value) = LONG(code) - kUnityCode;  // read from the card each time
        r->ValueSize = sizeof(LONG);
        return STATUS_SUCCESS;
    }
    const LONG value = *static_cast<const LONG*>(r->Value);
    const LONG muted = pathCaches_[muteOfPath(kind)].known(0, 0);
    NTSTATUS status = applyVolume(kind, channel, value, muted);
    if (!NT_SUCCESS(status))
        return status;
    for (ULONG j = 0; j < channelCount_; ++j)
        if (channel == kAllChannels || channel == j)
            pathCaches_[kind].set(j, value);
    return STATUS_SUCCESS;
}

NTSTATUS OstrelMiniportTopology::mute(PPCPROPERTY_REQUEST r, ULONG kind)
{
    const ULONG verb = requestVerb(r);
    if (!(verb & (KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET)))
        return STATUS_INVALID_PARAMETER;
    if (!r->PropertyItem || !r->PropertyItem->Set || *r->PropertyItem->Set != KSPROPSETID_Audio ||
        r->PropertyItem->Id != KSPROPERTY_AUDIO_MUTE)
        return STATUS_INVALID_PARAMETER;
    if (r->InstanceSize < sizeof(ULONG) || !r->Instance || r->ValueSize < sizeof(LONG) || !r->Value)
        return STATUS_INVALID_PARAMETER;
    // The filter's channels (0 and 1 on a stereo pair), or all of them.
    const ULONG channel = *static_cast<const ULONG*>(r->Instance);
    if (channel != kAllChannels && channel >= channelCount_)
        return STATUS_INVALID_PARAMETER;
    TopologyLock lock;
    ChannelCache& cache = pathCaches_[kind];
    if (verb & KSPROPERTY_TYPE_GET) {
        *static_cast<PLONG>(r->Value) = cache.valid(0) && cache.value[0] != 0 ? 1 : 0;
        r->ValueSize = sizeof(LONG);
        return STATUS_SUCCESS;
    }
    const LONG muted = *static_cast<const LONG*>(r->Value);
    const ULONG volume = volumeOfPath(kind);
    for (ULONG j = 0; j < channelCount_; ++j)
        applyVolume(volume, j, pathCaches_[volume].known(j, 0), muted);
    for (ULONG j = 0; j < channelCount_; ++j)
        if (channel == kAllChannels || channel == j)
            cache.set(j, muted);
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportTopology::propertyVolume(PPCPROPERTY_REQUEST r)
{
    PAGED_CODE();
    ULONG kind;
    OstrelMiniportTopology* self = target(r, kindBit(KindRenderVolume) | kindBit(KindCaptureVolume), &kind);
    return self ? self->volumeLevel(r, kind) : STATUS_INVALID_PARAMETER;
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportTopology::propertyMute(PPCPROPERTY_REQUEST r)
{
    PAGED_CODE();
    ULONG kind;
    OstrelMiniportTopology* self = target(r, kindBit(KindRenderMute) | kindBit(KindCaptureMute), &kind);
    return self ? self->mute(r, kind) : STATUS_INVALID_PARAMETER;
}

// The path nodes are the card's hardware. Nothing shared is touched, so
// no lock is taken.
_Use_decl_annotations_
NTSTATUS OstrelMiniportTopology::propertyCpuResources(PPCPROPERTY_REQUEST r)
{
    PAGED_CODE();
    ULONG kind;
    if (!target(r, kindRange(KindRenderVolume, KindCaptureVolume), &kind) || requestVerb(r) != KSPROPERTY_TYPE_GET)
        return STATUS_INVALID_DEVICE_REQUEST;
    if (r->ValueSize < sizeof(ULONG) || !r->Value)
        return STATUS_BUFFER_TOO_SMALL;
    *static_cast<PULONG>(r->Value) = KSAUDIO_CPU_RESOURCES_NOT_HOST_CPU;
    r->ValueSize = sizeof(ULONG);
    return STATUS_SUCCESS;
}

// Registering succeeds; the event is not put in the port's list and never
// fires.
_Use_decl_annotations_
NTSTATUS OstrelMiniportTopology::eventControlChange(PPCEVENT_REQUEST r)
{
    PAGED_CODE();
    if (!r)
        return STATUS_INVALID_PARAMETER;
    switch (r->Verb) {
    case PCEVENT_VERB_ADD:
    case PCEVENT_VERB_REMOVE:
    case PCEVENT_VERB_SUPPORT:
        return STATUS_SUCCESS;
    default:
        return STATUS_INVALID_PARAMETER;
    }
}
