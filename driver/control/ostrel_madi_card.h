// OstrelMadiCard: the 64-channel model (model codes 0 and 1): 64 mono
// endpoint pairs, a fixed 48000 Hz clock. Most register-level operations
// are not implemented for this model and answer STATUS_NOT_IMPLEMENTED.
#pragma once

#include "card_stream_slots.h"
#include "ostrel_card.h"

namespace madi {
// Byte offsets from the start of the card's register window. The blocks lie 0x1000 apart, and the
// largest one written, the gain matrix, ends 520 bytes into its block. The window must reach at
// least 0x73088, the end of the output routing registers.
constexpr ULONG kControlBlock = 0x70000;
constexpr ULONG kRoutingInBlock = 0x71000;
constexpr ULONG kGainMatrixBlock = 0x72000;
constexpr ULONG kRoutingOutBlock = 0x73000;
// Sizes the name and descriptor tables, the stream slots and the ring buffer. The routing loop
// (128 bytes) and the gain matrix (16 x 16) use their own fixed bounds and do not follow a change
// here.
constexpr ULONG kChannels = 64;
}  // namespace madi

class OstrelMadiCard : public OstrelCard {
public:
    // Leaves the register blocks with a null base; they become usable only once initializeStep has
    // run.
    OstrelMadiCard(PUNKNOWN outerUnknown, OstrelCardFactory* factory) : OstrelCard(outerUnknown, factory) {}

    PCSTR modelName() override { return "MADI"; }
    NTSTATUS setSamplingRate(ULONG rate) override;
    // A constant, not read from the card, so a rate accepted by setSamplingRate does not show up
    // here.
    ULONG samplingRate() override { return 48000; }
    // Compares against an exact list; a rate that lies between two listed ones is refused.
    BOOLEAN isSamplingRateSupported(ULONG rate) override;
    ULONG sampleCounter() override;
    // Runs the base class step first and returns its failure unchanged, in which case the register
    // blocks stay unset.
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS initializeStep(CardResources* resources, PDEVICE_OBJECT deviceObject) override;
    ULONG modelCaptureEndpointCount() override { return madi::kChannels; }
    ULONG modelRenderEndpointCount() override { return madi::kChannels; }
    ULONG minSupportedSamplingRate() override { return 48000; }
    ULONG maxSupportedSamplingRate() override { return 96000; }
    ULONG channelsPerDirection() override { return madi::kChannels; }
    // Grows with the channel count: 64 times the per-channel ring size.
    ULONG modelRingBufferBytes() override { return madi::kChannels * kRingBytesPerChannel; }
    ULONG playbackChannelCount() override { return madi::kChannels; }
    // Here and in the other getters that answer STATUS_NOT_IMPLEMENTED, the output arguments are
    // left untouched, so a caller must check the status before it reads them.
    NTSTATUS gpioAmount(PULONG, PULONG) override { return STATUS_NOT_IMPLEMENTED; }
    ULONG captureChannelCount() override { return madi::kChannels; }
    // Both directions share streams_; the first argument picks playback (TRUE) or capture (FALSE).
    // The index is passed on as it came, with no range check at this level.
    OstrelSecondaryStream* playbackStreamSlot(ULONG i) override { return streams_.stream(TRUE, i); }
    OstrelSecondaryStream* captureStreamSlot(ULONG i) override { return streams_.stream(FALSE, i); }
    NTSTATUS setGpo(ULONG, ULONG) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS gpioState(BOOLEAN, ULONG, PULONG) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS clockSource(PULONG) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS syncSignalPresent(ULONG, PUCHAR) override { return STATUS_NOT_IMPLEMENTED; }
    // Returns a pointer to a stream pointer, so the caller can read or replace the entry, where
    // playbackStreamSlot gives just the stream.
    OstrelSecondaryStream** openPlaybackEntry(ULONG i) override { return streams_.openEntry(TRUE, i); }
    NTSTATUS syncSourceLock(ULONG, SyncSourceLockState*) override { return STATUS_NOT_IMPLEMENTED; }
    OstrelSecondaryStream** openCaptureEntry(ULONG i) override { return streams_.openEntry(FALSE, i); }
    OstrelSecondaryStream** runningPlaybackEntry(ULONG i) override { return streams_.runningEntry(TRUE, i); }
    OstrelSecondaryStream** runningCaptureEntry(ULONG i) override { return streams_.runningEntry(FALSE, i); }
    // Reports success whatever the hardware does, since the register writes give no result to
    // check.
    NTSTATUS applyDefaults() override;
    NTSTATUS restoreDefaultSamplingRate() override;
    NTSTATUS hwUnits(CardHwUnits*) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS dumpRegisters(ULONG*) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS setAsrc(ULONG) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS asrc(PUCHAR) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS setControlWord(ULONG) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS controlWord(PULONG) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS setPortConfig(ULONG64) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS portConfig(ULONG, PortConfigState*) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS channelIndicators(ULONG, ChannelIndicator*) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS setClipThreshold(ULONG) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS clipThreshold(PULONG) override { return STATUS_NOT_IMPLEMENTED; }
    // No gain registers on this model: setters refuse, getters report none.
    ULONG setAmpOutGain(ULONG, ULONG) override { return 0; }
    // The getters answer 65535 and the setters 0. Both travel as plain ULONG, so a caller has to
    // know which kind of call it made to read the answer.
    ULONG ampOutGain(ULONG) override { return 65535; }
    ULONG setAmpInGain(ULONG, ULONG) override { return 0; }
    ULONG ampInGain(ULONG) override { return 65535; }
    ULONG setCodecGain(ULONG, ULONG) override { return 0; }
    ULONG codecGain(ULONG) override { return 65535; }
    ULONG setAmpInAuxGain(ULONG, ULONG) override { return 0; }
    ULONG ampInAuxGain(ULONG) override { return 65535; }
    ULONG setAmpOutAuxGain(ULONG, ULONG) override { return 0; }
    ULONG ampOutAuxGain(ULONG) override { return 65535; }
    // applyDefaults writes gainMatrix_ directly. This call does not reach the matrix, so the
    // diagonal set there stays as it is.
    ULONG setMixerCrossPoint(ULONG, ULONG, ULONG) override { return 0; }
    ULONG mixerCrossPoint(ULONG, ULONG) override { return 65535; }
    ULONG channelsPerEndpoint() override { return 1; }

private:
    // The blocks hold only addresses inside the window and own nothing; the mapping has to outlive
    // each use of them.
    RegisterBlock control_;
    RegisterBlock routingIn_;
    RegisterBlock gainMatrix_;
    RegisterBlock routingOut_;
    CardStreamSlots<madi::kChannels> streams_;
};
