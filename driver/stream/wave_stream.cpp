/*
 * Validates stream formats and runs one WaveRT stream from allocation to release. init stores a
 * checked format, an allocation call then supplies the cyclic buffer, and SetState walks STOP,
 * ACQUIRE, PAUSE, RUN and back while the card opens, starts, stops and closes the stream. While it
 * runs, the card reports moved frames at DISPATCH_LEVEL; these advance position_ and
 * bytesSinceNotification_, which the PASSIVE_LEVEL methods also reset. The event list is changed
 * and walked under notificationLock_, with one lock-free look at its head.
 */
#include "wave_stream.h"

#include "stream_progress.h"
#include "wave_miniport.h"

namespace {

// Summed from the two parts because a struct holding both may be padded beyond 82 bytes, which
// would turn away a format of exactly the minimum size.
constexpr ULONG kWaveFormatBytes = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX);  // 82
constexpr ULONG kExtensibleFormatBytes = sizeof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE);
const ULONG kNotificationTag = PoolTag("OSVW");

// The cast is valid only once the specifier and FormatSize are known to cover a WAVEFORMATEX;
// checkStreamFormat tests both before calling this.
const WAVEFORMATEX& waveOf(const KSDATAFORMAT* format)
{
    return reinterpret_cast<const KSDATAFORMAT_WAVEFORMATEX*>(format)->WaveFormatEx;
}

// The sample width: the valid bits of an extensible format, else the container.
USHORT widthOf(const KSDATAFORMAT* format)
{
    const WAVEFORMATEX& w = waveOf(format);
    if (w.wFormatTag == WAVE_FORMAT_EXTENSIBLE)
        return reinterpret_cast<const KSDATAFORMAT_WAVEFORMATEXTENSIBLE*>(format)->WaveFormatExt.Samples.wValidBitsPerSample;
    return w.wBitsPerSample;
}

}  // namespace

_Use_decl_annotations_
NTSTATUS checkStreamFormat(const KSDATAFORMAT* format, const KSDATARANGE_AUDIO& range, ULONG channelCount)
{
    PAGED_CODE();
    if (format->MajorFormat != KSDATAFORMAT_TYPE_AUDIO || format->SubFormat != KSDATAFORMAT_SUBTYPE_PCM ||
        format->Specifier != KSDATAFORMAT_SPECIFIER_WAVEFORMATEX || format->FormatSize < kWaveFormatBytes)
        return STATUS_NOT_SUPPORTED;
    const WAVEFORMATEX& w = waveOf(format);
    // An extensible format must carry its extensible part.
    if (w.wFormatTag == WAVE_FORMAT_EXTENSIBLE && format->FormatSize < kExtensibleFormatBytes)
        return STATUS_NOT_SUPPORTED;
    // Must follow the FormatSize tests, since for an extensible format this reads beyond the
    // WAVEFORMATEX.
    USHORT width = widthOf(format);
    // The range limits the valid bits, while the block size follows the container: up to 16 bits
    // take 2 bytes per channel, wider ones 4. Stereo with 24 valid bits in a 32-bit container thus
    // needs nBlockAlign 4 * 2 = 8; tightly packed 24-bit stereo, with 6, is refused.
    if (width < range.MinimumBitsPerSample || width > range.MaximumBitsPerSample ||
        w.nBlockAlign != (w.wBitsPerSample < 17 ? 2 : 4) * w.nChannels)
        return STATUS_NOT_SUPPORTED;
    if (w.nChannels != channelCount)
        return STATUS_NOT_SUPPORTED;
    if (w.nSamplesPerSec < range.MinimumSampleFrequency || w.nSamplesPerSec > range.MaximumSampleFrequency)
        return STATUS_INVALID_PARAMETER;
    return STATUS_SUCCESS;
}

OstrelMiniportWaveRTStream::OstrelMiniportWaveRTStream(OstrelMiniportWaveRT* miniport, IPortWaveRTStream* portStream,
                                                       IOstrelCard* card, ULONG pin, BOOLEAN capture)
    : CUnknown(nullptr), miniport_(miniport), portStream_(portStream), card_(card), pin_(pin)
{
    // These three references are dropped in the destructor. They keep the miniport, port stream
    // and card alive for as long as the stream can call them.
    miniport_->AddRef();
    portStream_->AddRef();
    card_->AddRef();
    // Capture is 0 and render 1 here. The channel count is set in init, once the format is known.
    id_ = {miniport->endpointIndex(), 0, capture ? 0u : 1u};
    KeInitializeSpinLock(&notificationLock_);
}

_Use_decl_annotations_
OstrelMiniportWaveRTStream::~OstrelMiniportWaveRTStream()
{
    PAGED_CODE();
    // The miniport's stream entry holds no reference, so it has to be cleared before this object
    // is torn down.
    miniport_->streamClosed(pin_, this);
    // Events the port left registered, and a buffer it left allocated.
    while (NotificationEntry* e = notifications_) {
        notifications_ = e->next;
        ExFreePool(e);
    }
    // Runs before the releases below because FreeAudioBuffer needs portStream_. Passing the stored
    // MDL and size satisfies its match test.
    if (buffer_.mdl)
        FreeAudioBuffer(buffer_.mdl, buffer_.size);
    card_->Release();
    portStream_->Release();
    miniport_->Release();
}

NTSTATUS OstrelMiniportWaveRTStream::NonDelegatingQueryInterface(REFIID iid, PVOID* object)
{
    // With several base classes each interface has its own pointer, hence the explicit casts. The
    // notification interface derives from the plain stream one, so a single pointer answers both
    // IIDs.
    if (iid == IID_IMiniportWaveRTStream || iid == IID_IMiniportWaveRTStreamNotification) {
        *object = static_cast<IMiniportWaveRTStreamNotification*>(this);
    } else if (iid == IID_IDrmAudioStream) {
        *object = static_cast<IDrmAudioStream*>(this);
    } else {
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    // The caller receives its own reference to the returned interface.
    AddRef();
    return STATUS_SUCCESS;
}

USHORT OstrelMiniportWaveRTStream::sampleWidth() const
{
    const WAVEFORMATEX& w = format_.wave.Format;
    return w.wFormatTag == WAVE_FORMAT_EXTENSIBLE ? format_.wave.Samples.wValidBitsPerSample : w.wBitsPerSample;
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportWaveRTStream::init(const KSDATAFORMAT* format)
{
    PAGED_CODE();
    const WAVEFORMATEX& w = waveOf(format);
    // Relies on checkStreamFormat having accepted the format: the copy below takes the full
    // extensible size on the strength of the tag alone.
    if (w.wFormatTag != WAVE_FORMAT_PCM && w.wFormatTag != WAVE_FORMAT_EXTENSIBLE)
        return STATUS_UNSUCCESSFUL;
    formatHeader_ = *format;
    // Zeroed first so that a plain WAVEFORMATEX leaves the extensible fields at zero and not at
    // stale values.
    RtlZeroMemory(&format_, sizeof format_);
    RtlCopyMemory(&format_.wave, &w, w.wFormatTag == WAVE_FORMAT_EXTENSIBLE ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX));
    id_.channelCount = w.nChannels;
    blockAlign_ = w.nBlockAlign;
    if (!card_->isSamplingRateAccepted(w.nSamplesPerSec))
        return STATUS_INVALID_PARAMETER;
    streamPowerState_ = PowerDeviceD0;
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportWaveRTStream::SetFormat(PKSDATAFORMAT format)
{
    PAGED_CODE();
    // blockAlign_ is zero until init has stored a format, so a stream that was never initialised
    // is refused here too.
    if (!format || state_ == KSSTATE_RUN || blockAlign_ == 0)
        return STATUS_INVALID_PARAMETER;
    NTSTATUS status = checkStreamFormat(format, miniport_->dataRange(), miniport_->channelCount());
    if (!NT_SUCCESS(status))
        return STATUS_INVALID_PARAMETER;
    const WAVEFORMATEX& w = waveOf(format);
    // Container width and channel count must stay as they are. As checkStreamFormat derives the
    // block size from these two, the frame size of an allocated buffer stays valid; the rate and
    // the valid bits may change.
    if (w.wBitsPerSample != format_.wave.Format.wBitsPerSample || w.nChannels != format_.wave.Format.nChannels)
        return STATUS_INVALID_PARAMETER;
    if (!card_->isSamplingRateAccepted(w.nSamplesPerSec))
        return STATUS_INVALID_PARAMETER;
    formatHeader_ = *format;
    RtlZeroMemory(&format_, sizeof format_);
    RtlCopyMemory(&format_.wave, &w, w.wFormatTag == WAVE_FORMAT_EXTENSIBLE ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX));
    blockAlign_ = w.nBlockAlign;
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportWaveRTStream::SetState(KSSTATE state)
{
    PAGED_CODE();
    // Repeating the current state succeeds without a second call to the card.
    if (state == state_)
        return STATUS_SUCCESS;
    NTSTATUS status = STATUS_SUCCESS;
    switch (state) {
    case KSSTATE_STOP:
        if (state_ != KSSTATE_ACQUIRE)
            return STATUS_INVALID_PARAMETER;
        // The position restarts only here, on a power change or with a new buffer, so it survives
        // a pause.
        WriteULongRelease(&position_, 0);
        status = card_->closeStream(&id_);
        break;
    // Makes no card call. On the way down from PAUSE the card's stream stays open until STOP
    // closes it.
    case KSSTATE_ACQUIRE:
        break;
    case KSSTATE_PAUSE:
        // PAUSE is entered from both sides: from RUN it stops the card's stream, from ACQUIRE it
        // opens it. Coming straight from STOP is refused.
        if (state_ == KSSTATE_RUN) {
            status = card_->stopStream(&id_);
        } else if (state_ == KSSTATE_ACQUIRE) {
            // Without a buffer there is nothing for the card to move frames to.
            if (!buffer_.mdl)
                return STATUS_INVALID_DEVICE_STATE;
            status = card_->openStream(&id_, this, &buffer_, &format_);
        } else {
            return STATUS_INVALID_PARAMETER;
        }
        break;
    case KSSTATE_RUN:
        if (state_ != KSSTATE_PAUSE)
            return STATUS_INVALID_PARAMETER;
        // Cleared before startStream, because the card may report frames as soon as it runs. Each
        // run starts a full notification interval on a zeroed buffer.
        bytesSinceNotification_ = 0;
        RtlZeroMemory(buffer_.address, buffer_.size);
        status = card_->startStream(&id_);
        break;
    default:
        return STATUS_INVALID_PARAMETER;
    }
    // A failed card call leaves state_ unchanged, so the same transition can be requested again.
    if (NT_SUCCESS(status))
        state_ = state;
    return status;
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportWaveRTStream::GetPosition(PKSAUDIO_POSITION position)
{
    if (!position)
        return STATUS_INVALID_PARAMETER;
    // Outside D0 the position reads as zero. Both offsets get the same running byte count, which
    // is not reduced to an offset within the buffer.
    ULONG bytes = streamPowerState_ == PowerDeviceD0 ? ReadULongAcquire(&position_) : 0;
    position->PlayOffset = bytes;
    position->WriteOffset = bytes;
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportWaveRTStream::AllocateAudioBuffer(ULONG requestedSize, PMDL* mdl, ULONG* actualSize,
                                                          ULONG* offsetFromFirstPage, MEMORY_CACHING_TYPE* cacheType)
{
    PAGED_CODE();
    if (state_ != KSSTATE_STOP)
        return STATUS_DEVICE_NOT_READY;
    if (!actualSize || !mdl)
        return STATUS_UNSUCCESSFUL;
    USHORT width = sampleWidth();
    if (width != 16 && width != 24 && width != 32)
        return STATUS_UNSUCCESSFUL;
    CardLatencyInfo latency = {};
    card_->latencyInfo(&latency);
    // Whole frames that fit: 3840 bytes at 8 bytes per frame give 480. A zero blockAlign_ yields 0
    // frames instead of a division by zero. The count must reach the sum of the card's three
    // latency figures.
    bufferFrames_ = blockAlign_ ? requestedSize / blockAlign_ : 0;
    if (bufferFrames_ < latency.fifoSize + latency.chipsetDelay + latency.codecDelay)
        return STATUS_INVALID_PARAMETER;
    PHYSICAL_ADDRESS low, high;
    // No address limit is needed, as the card copies between these pages and its own DMA buffers.
    low.QuadPart = 0;
    high.QuadPart = 0x7FFFFFFFFFFFFFFF;
    PMDL pages = portStream_->AllocateContiguousPagesForMdl(low, high, requestedSize);
    if (!pages) {
        buffer_.size = 0;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    auto* address = static_cast<PUCHAR>(portStream_->MapAllocatedPages(pages, MmCached));
    if (!address) {
        // The pages are not yet recorded in buffer_, so nothing else would free them.
        portStream_->FreePagesFromMdl(pages);
        buffer_.size = 0;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    buffer_ = {pages, requestedSize, address};
    WriteULongRelease(&position_, 0);
    // Zero until AllocateBufferWithNotification sets an interval after this call returns.
    notificationInterval_ = 0;
    bytesSinceNotification_ = 0;
    *mdl = pages;
    *actualSize = requestedSize;
    if (offsetFromFirstPage)
        *offsetFromFirstPage = 0;
    if (cacheType)
        *cacheType = MmCached;
    DbgPrint("%s() : allocated %lu bytes (%d periods) with MDL:%p @K: %p", "OstrelMiniportWaveRTStream::AllocateAudioBuffer",
             buffer_.size, bufferFrames_, pages, address);
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
VOID OstrelMiniportWaveRTStream::FreeAudioBuffer(PMDL mdl, ULONG size)
{
    PAGED_CODE();
    // Only the buffer on record is freed; another MDL or size is ignored.
    if (!mdl || mdl != buffer_.mdl || size != buffer_.size)
        return;
    // The mapping goes before the pages beneath it. Clearing buffer_ then keeps the destructor
    // from freeing twice and makes a later PAUSE from ACQUIRE fail.
    portStream_->UnmapAllocatedPages(buffer_.address, mdl);
    portStream_->FreePagesFromMdl(mdl);
    buffer_ = {};
    notificationInterval_ = 0;
    bytesSinceNotification_ = 0;
    bufferFrames_ = 0;
}

_Use_decl_annotations_
VOID OstrelMiniportWaveRTStream::GetHWLatency(PKSRTAUDIO_HWLATENCY latency)
{
    PAGED_CODE();
    CardLatencyInfo info = {};
    card_->latencyInfo(&info);
    ULONG channels = format_.wave.Format.nChannels ? format_.wave.Format.nChannels : 1;
    // Converts the FIFO from frames to bytes of one channel: 64 frames at blockAlign_ 8 with 2
    // channels give 64 * 4 = 256. The fallback of 1 channel avoids dividing by zero.
    ULONG bytes = info.fifoSize * (blockAlign_ / channels);
    *latency = {bytes, info.chipsetDelay, info.codecDelay};
    DbgPrint("%s() => Stream Latency{%u, %u, %uB/%uP}\n", "OstrelMiniportWaveRTStream::GetHWLatency", info.chipsetDelay,
             info.codecDelay, bytes, info.fifoSize);
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportWaveRTStream::GetPositionRegister(PKSRTAUDIO_HWREGISTER)
{
    PAGED_CODE();
    DbgPrint("%p::%s() CALLED", this, "OstrelMiniportWaveRTStream::GetPositionRegister");
    return STATUS_NOT_IMPLEMENTED;
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportWaveRTStream::GetClockRegister(PKSRTAUDIO_HWREGISTER reg)
{
    PAGED_CODE();
    DbgPrint("%p::%s() CALLED", this, "OstrelMiniportWaveRTStream::GetClockRegister");
    if (!reg)
        return STATUS_INVALID_PARAMETER;
    CardClockRegister info = {};
    NTSTATUS status = card_->clockRegisterInfo(&info);
    // On failure the caller's structure is left untouched.
    if (!NT_SUCCESS(status))
        return status;
    reg->Register = const_cast<ULONG*>(info.address);
    reg->Width = info.width;
    reg->Numerator = info.numerator;
    reg->Denominator = info.denominator;
    reg->Accuracy = info.accuracy;
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportWaveRTStream::AllocateBufferWithNotification(ULONG notificationCount, ULONG requestedSize,
                                                                     PMDL* mdl, ULONG* actualSize,
                                                                     ULONG* offsetFromFirstPage,
                                                                     MEMORY_CACHING_TYPE* cacheType)
{
    PAGED_CODE();
    if (notificationCount != 1 && notificationCount != 2)
        return STATUS_INVALID_PARAMETER;
    NTSTATUS status = AllocateAudioBuffer(requestedSize, mdl, actualSize, offsetFromFirstPage, cacheType);
    if (NT_SUCCESS(status)) {
        // Set after the allocation, which resets the interval to 0. With 3840 bytes, 8-byte frames
        // and a count of 2, the interval is 1920 bytes and bufferFrames_ drops from 480 to 240,
        // the frames per event.
        notificationInterval_ = requestedSize / notificationCount;
        bufferFrames_ = bufferFrames_ / notificationCount;
        DbgPrint("%p::%s() : Event every %d Bytes (%d periods)", this,
                 "OstrelMiniportWaveRTStream::AllocateBufferWithNotification", notificationInterval_, bufferFrames_);
    }
    return status;
}

_Use_decl_annotations_
VOID OstrelMiniportWaveRTStream::FreeBufferWithNotification(PMDL mdl, ULONG size)
{
    PAGED_CODE();
    FreeAudioBuffer(mdl, size);
    notificationInterval_ = 0;
    bytesSinceNotification_ = 0;
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportWaveRTStream::RegisterNotificationEvent(PKEVENT event)
{
    PAGED_CODE();
    if (!event)
        return STATUS_INVALID_PARAMETER;
    KIRQL irql;
    KeAcquireSpinLock(&notificationLock_, &irql);
    bool known = false;
    // An event already listed counts as success and is not added again, so one unregister call
    // removes it.
    for (NotificationEntry* e = notifications_; e; e = e->next)
        known = known || e->event == event;
    KeReleaseSpinLock(&notificationLock_, irql);
    if (known)
        return STATUS_SUCCESS;
    // Non-paged because signal walks the entries at DISPATCH_LEVEL, where a page fault cannot be
    // served.
    auto* entry = static_cast<NotificationEntry*>(ExAllocatePool2(POOL_FLAG_NON_PAGED, sizeof(NotificationEntry), kNotificationTag));
    if (!entry)
        return STATUS_INSUFFICIENT_RESOURCES;
    entry->next = nullptr;
    entry->event = event;
    KeAcquireSpinLock(&notificationLock_, &irql);
    NotificationEntry** tail = &notifications_;
    while (*tail)
        tail = &(*tail)->next;
    // The entry is complete before it is linked, and the release store pairs with the acquire load
    // in any. Appending at the tail keeps events in registration order.
    __atomic_store_n(tail, entry, __ATOMIC_RELEASE);
    KeReleaseSpinLock(&notificationLock_, irql);
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
NTSTATUS OstrelMiniportWaveRTStream::UnregisterNotificationEvent(PKEVENT event)
{
    PAGED_CODE();
    NotificationEntry* found = nullptr;
    KIRQL irql;
    KeAcquireSpinLock(&notificationLock_, &irql);
    // Walking the links rather than the entries lets the head and later entries be removed the
    // same way.
    for (NotificationEntry** link = &notifications_; *link; link = &(*link)->next) {
        if ((*link)->event == event) {
            found = *link;
            __atomic_store_n(link, found->next, __ATOMIC_RELEASE);
            break;
        }
    }
    KeReleaseSpinLock(&notificationLock_, irql);
    if (!found)
        return STATUS_NOT_FOUND;
    // Freed only after unlinking under the lock; signal holds that lock for its whole walk, so it
    // cannot still be on this entry.
    ExFreePool(found);
    return STATUS_SUCCESS;
}

// Read without the lock: an event registered meanwhile waits for the next
// frame, or the next run; one unregistered is never set after its removal,
// since signal looks at the list again under the lock.
BOOLEAN OstrelMiniportWaveRTStream::Events::any() const
{
    // Compares the head pointer without following it, so an entry being freed at the same moment
    // does no harm.
    return __atomic_load_n(&stream->notifications_, __ATOMIC_ACQUIRE) != nullptr;
}

BOOLEAN OstrelMiniportWaveRTStream::Events::signal() const
{
    // The caller is already at DISPATCH_LEVEL, so this variant takes the lock without changing the
    // IRQL. The result is decided under the lock and may differ from an earlier any.
    KeAcquireSpinLockAtDpcLevel(&stream->notificationLock_);
    const BOOLEAN any = stream->notifications_ != nullptr;
    for (NotificationEntry* e = stream->notifications_; e; e = e->next)
        KeSetEvent(e->event, IO_SOUND_INCREMENT, FALSE);
    KeReleaseSpinLockFromDpcLevel(&stream->notificationLock_);
    return any;
}

_Use_decl_annotations_
VOID OstrelMiniportWaveRTStream::onFrameMoved()
{
    Events events = {this};
    stream_progress::frameMoved(position_, bytesSinceNotification_, blockAlign_, notificationInterval_, events);
}

_Use_decl_annotations_
VOID OstrelMiniportWaveRTStream::onFramesMoved(ULONG frames)
{
    // The whole run goes to the arithmetic in one call, with the same counters and interval that
    // onFrameMoved passes for a single frame.
    Events events = {this};
    stream_progress::framesMoved(position_, bytesSinceNotification_, blockAlign_, notificationInterval_, frames, events);
}

_Use_decl_annotations_
VOID OstrelMiniportWaveRTStream::powerChange(DEVICE_POWER_STATE state)
{
    PAGED_CODE();
    if (state == streamPowerState_)
        return;
    // D2 and D3 close the card's stream if a buffer exists; D1 only resets the counters below.
    if (state == PowerDeviceD2 || state == PowerDeviceD3) {
        if (buffer_.address)
            card_->closeStream(&id_);
    }
    // Comes after the close above. Returning to D0 skips this and just records the new state, so
    // GetPosition reports the live count again.
    if (state != PowerDeviceD0) {
        WriteULongRelease(&position_, 0);
        bytesSinceNotification_ = 0;
    }
    streamPowerState_ = state;
}
