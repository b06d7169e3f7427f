// OstrelMiniportWaveRTStream: one stream of a WaveRT pin. Its cyclic audio
// buffer is the port stream's pages; the card copies frames between that
// buffer and its DMA buffers and reports the frames moved (onFramesMoved,
// defined frame by frame by onFrameMoved), which advances the position and
// signals the notification events.
#pragma once

#include "common/stream_types.h"
#include "control/card_records.h"
#include "control/ostrel_card_itf.h"

class OstrelMiniportWaveRT;

// The stream format check of NewStream and SetFormat: STATUS_NOT_SUPPORTED
// for a format that is not PCM in a WAVEFORMATEX(TENSIBLE) of the range's
// widths and the endpoint's channels, STATUS_INVALID_PARAMETER for a rate
// outside the range.
_IRQL_requires_max_(PASSIVE_LEVEL)
NTSTATUS checkStreamFormat(_In_ const KSDATAFORMAT* format, _In_ const KSDATARANGE_AUDIO& range, _In_ ULONG channelCount);

class OstrelMiniportWaveRTStream : public IMiniportWaveRTStreamNotification,
                                   public IDrmAudioStream,
                                   public IStreamProgress,
                                   public CUnknown {
public:
    OstrelMiniportWaveRTStream(OstrelMiniportWaveRT* miniport, IPortWaveRTStream* portStream, IOstrelCard* card,
                               ULONG pin, BOOLEAN capture);
    _IRQL_requires_max_(PASSIVE_LEVEL)
    ~OstrelMiniportWaveRTStream() override;

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    // The rest of NewStream's initialisation; failure leaves the object to release.
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS init(_In_ const KSDATAFORMAT* format);

    // IMiniportWaveRTStream
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS SetFormat(_In_ PKSDATAFORMAT format) override;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS SetState(_In_ KSSTATE state) override;
    NTSTATUS GetPosition(_Out_ PKSAUDIO_POSITION position) override;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS AllocateAudioBuffer(_In_ ULONG requestedSize, _Out_ PMDL* mdl, _Out_ ULONG* actualSize,
                                 _Out_ ULONG* offsetFromFirstPage, _Out_ MEMORY_CACHING_TYPE* cacheType) override;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    VOID FreeAudioBuffer(_In_ PMDL mdl, _In_ ULONG size) override;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    VOID GetHWLatency(_Out_ PKSRTAUDIO_HWLATENCY latency) override;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS GetPositionRegister(_Out_ PKSRTAUDIO_HWREGISTER reg) override;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS GetClockRegister(_Out_ PKSRTAUDIO_HWREGISTER reg) override;

    // IMiniportWaveRTStreamNotification
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS AllocateBufferWithNotification(_In_ ULONG notificationCount, _In_ ULONG requestedSize, _Out_ PMDL* mdl,
                                            _Out_ ULONG* actualSize, _Out_ ULONG* offsetFromFirstPage,
                                            _Out_ MEMORY_CACHING_TYPE* cacheType) override;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    VOID FreeBufferWithNotification(_In_ PMDL mdl, _In_ ULONG size) override;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS RegisterNotificationEvent(_In_ PKEVENT event) override;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS UnregisterNotificationEvent(_In_ PKEVENT event) override;

    // IDrmAudioStream: nothing to protect; succeeds.
    NTSTATUS SetContentId(ULONG, PDRMRIGHTS) override { return STATUS_SUCCESS; }

    // IStreamProgress: one frame, or a run of frames, moved, from the DMA
    // completion DPC (stream_progress.h).
    _IRQL_requires_(DISPATCH_LEVEL)
    VOID onFrameMoved() override;
    _IRQL_requires_(DISPATCH_LEVEL)
    VOID onFramesMoved(ULONG frames) override;

    // The device's power state, from the miniport.
    _IRQL_requires_max_(PASSIVE_LEVEL)
    VOID powerChange(DEVICE_POWER_STATE state);

    const StreamId& streamId() const { return id_; }

private:
    struct NotificationEntry {
        NotificationEntry* next;
        PKEVENT event;
    };

    // The event list as the progress arithmetic sees it.
    struct Events {
        OstrelMiniportWaveRTStream* stream;
        BOOLEAN any() const;
        BOOLEAN signal() const;
    };

    USHORT sampleWidth() const;

    OstrelMiniportWaveRT* miniport_;  // referenced
    IPortWaveRTStream* portStream_;   // referenced
    IOstrelCard* card_;               // referenced
    StreamId id_ = {};
    ULONG pin_;
    StreamAudioBuffer buffer_ = {};
    KSSTATE state_ = KSSTATE_STOP;
    volatile ULONG position_ = 0;  // running byte count, wraps at 4 GiB
    StreamFormat format_ = {};
    KSDATAFORMAT formatHeader_ = {};
    ULONG blockAlign_ = 0;
    DEVICE_POWER_STATE streamPowerState_ = PowerDeviceD0;
    KSPIN_LOCK notificationLock_;
    NotificationEntry* notifications_ = nullptr;
    ULONG notificationInterval_ = 0;
    volatile ULONG bytesSinceNotification_ = 0;
    ULONG bufferFrames_ = 0;
};
