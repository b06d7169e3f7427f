// WaveRT pins: connection state walked one step at a time, the RT audio
// buffer, registers and notification events, and the position.
#include "wavert_pin.h"

#include <vector>

#include "nthost/portcls.h"
#include "wavert_stream.h"

namespace ntk {

namespace {

// Connects a client's pin handle to a miniport's WaveRT stream. newWaveRTPin builds the pin and
// asks the miniport for its stream; after that each property request takes a miniport reference
// and the pin's lock, then goes through the item table to a handler. The handlers share the stream
// state, the current buffer and the list of registered events. close winds all of that down in
// order and deletes the pin. The mapper in this variable, if set, makes buffers and clock
// registers visible to the client's process; without it the client gets the system address.
nthost::portcls::ClientMapper* clientMapper = nullptr;

// The pin lives from newWaveRTPin until close, which deletes it. It holds references on its
// filter, its port stream, the miniport and the miniport's stream for that whole time.
class WaveRTPin : public KsObject {
public:
    WaveRTPin(KsFilter* filter, ULONG pinId, PKSDATAFORMAT format) : filter_(filter), pinId_(pinId), format_(format)
    {
        filter_->addRef();
    }
    ~WaveRTPin() override;
    // A pin whose creation failed: the format and counts stay the caller's.
    void disown() { owning_ = false; }

    NTSTATUS init(IMiniportWaveRT* miniport, BOOLEAN capture);
    NTSTATUS property(PropertyCall& call) override;
    void close() override;

    // Item handlers, under the pin's lock.
    NTSTATUS state(PropertyCall& call);
    NTSTATUS dataFormat(PropertyCall& call);
    NTSTATUS buffer(PropertyCall& call, bool withNotification);
    NTSTATUS hwLatency(PropertyCall& call);
    NTSTATUS hwRegister(PropertyCall& call, bool clock);
    NTSTATUS notificationEvent(PropertyCall& call, bool registering);
    NTSTATUS notificationSupport(PropertyCall& call);
    NTSTATUS position(PropertyCall& call);

private:
    // Called with lock_ held, like freeBuffer, since both change members that the handlers share.
    NTSTATUS walkTo(KSSTATE target);
    void freeBuffer();

    KsFilter* filter_;
    ULONG pinId_;
    PKSDATAFORMAT format_;
    // True while the destructor must free the format and report the pin closed to the filter;
    // disown clears it.
    bool owning_ = true;
    IMiniportWaveRT* miniport_ = nullptr;
    PortWaveRTStream* portStream_ = nullptr;
    IMiniportWaveRTStream* stream_ = nullptr;
    // Null when the miniport's stream lacks the notification interface; the notification handlers
    // test this pointer for support.
    IMiniportWaveRTStreamNotification* notification_ = nullptr;
    // Held by property around the whole handler and by close while it winds down. It is not
    // recursive, so nothing called from a handler may come back into property on the same pin.
    std::mutex lock_;
    KSSTATE state_ = KSSTATE_STOP;
    // Null means the pin has no buffer; the size and client address beside it count only while
    // this is set.
    PMDL mdl_ = nullptr;
    // The size the miniport granted, which may differ from the one requested; it is handed back
    // when the buffer is freed.
    ULONG size_ = 0;
    bool withNotification_ = false;
    PVOID clientAddress_ = nullptr;
    // The process the buffer was mapped for, kept so that a later unmap names the same one
    // whichever process is current then.
    HANDLE clientProcess_ = nullptr;
    std::vector<PKEVENT> events_;  // referenced, as registered with the miniport
};

typedef NTSTATUS (*PinHandler)(WaveRTPin&, PropertyCall&);

// The lambdas capture nothing and so convert to plain PinHandler pointers. Registering and
// unregistering an event are GET items too: their argument arrives in the property input. Only the
// state and format handlers look at the verb, and they treat whatever is not GET as SET.
const PortItem<WaveRTPin> kPinItems[] = {
    {&KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET,
     [](WaveRTPin& p, PropertyCall& c) { return p.state(c); }},
    {&KSPROPSETID_Connection, KSPROPERTY_CONNECTION_DATAFORMAT, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET,
     [](WaveRTPin& p, PropertyCall& c) { return p.dataFormat(c); }},
    {&KSPROPSETID_RtAudio, KSPROPERTY_RTAUDIO_BUFFER, KSPROPERTY_TYPE_GET,
     [](WaveRTPin& p, PropertyCall& c) { return p.buffer(c, false); }},
    {&KSPROPSETID_RtAudio, KSPROPERTY_RTAUDIO_BUFFER_WITH_NOTIFICATION, KSPROPERTY_TYPE_GET,
     [](WaveRTPin& p, PropertyCall& c) { return p.buffer(c, true); }},
    {&KSPROPSETID_RtAudio, KSPROPERTY_RTAUDIO_HWLATENCY, KSPROPERTY_TYPE_GET,
     [](WaveRTPin& p, PropertyCall& c) { return p.hwLatency(c); }},
    {&KSPROPSETID_RtAudio, KSPROPERTY_RTAUDIO_POSITIONREGISTER, KSPROPERTY_TYPE_GET,
     [](WaveRTPin& p, PropertyCall& c) { return p.hwRegister(c, false); }},
    {&KSPROPSETID_RtAudio, KSPROPERTY_RTAUDIO_CLOCKREGISTER, KSPROPERTY_TYPE_GET,
     [](WaveRTPin& p, PropertyCall& c) { return p.hwRegister(c, true); }},
    {&KSPROPSETID_RtAudio, KSPROPERTY_RTAUDIO_REGISTER_NOTIFICATION_EVENT, KSPROPERTY_TYPE_GET,
     [](WaveRTPin& p, PropertyCall& c) { return p.notificationEvent(c, true); }},
    {&KSPROPSETID_RtAudio, KSPROPERTY_RTAUDIO_UNREGISTER_NOTIFICATION_EVENT, KSPROPERTY_TYPE_GET,
     [](WaveRTPin& p, PropertyCall& c) { return p.notificationEvent(c, false); }},
    {&KSPROPSETID_RtAudio, KSPROPERTY_RTAUDIO_QUERY_NOTIFICATION_SUPPORT, KSPROPERTY_TYPE_GET,
     [](WaveRTPin& p, PropertyCall& c) { return p.notificationSupport(c); }},
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION, KSPROPERTY_TYPE_GET,
     [](WaveRTPin& p, PropertyCall& c) { return p.position(c); }},
};

// The miniport's stream goes before the port stream, because it may still free its pages through
// the port stream while being destroyed. The filter is released last, as pinClosed still needs it.
// Null tests cover a pin whose init stopped partway.
WaveRTPin::~WaveRTPin()
{
    if (stream_)
        stream_->Release();
    if (notification_)
        notification_->Release();
    if (portStream_)
        portStream_->Release();  // pages the miniport left go with it
    if (miniport_)
        miniport_->Release();
    if (owning_) {
        ExFreePool(format_);
        filter_->pinClosed(pinId_);
    }
    filter_->release();
}

NTSTATUS WaveRTPin::init(IMiniportWaveRT* miniport, BOOLEAN capture)
{
    portStream_ = new (NonPagedPoolNx, PoolTag("PcSt")) PortWaveRTStream;
    if (!portStream_)
        return STATUS_INSUFFICIENT_RESOURCES;
    portStream_->AddRef();
    NTSTATUS status = miniport->NewStream(&stream_, portStream_, pinId_, capture, format_);
    // On failure the pointer is cleared, so the destructor does not release whatever the miniport
    // may have left in it.
    if (!NT_SUCCESS(status)) {
        stream_ = nullptr;
        return status;
    }
    if (!stream_)
        return STATUS_UNSUCCESSFUL;
    // Taken only once a stream exists; the destructor releases miniport_ only if it was set here.
    miniport->AddRef();
    miniport_ = miniport;
    if (!NT_SUCCESS(stream_->QueryInterface(IID_IMiniportWaveRTStreamNotification,
                                            reinterpret_cast<PVOID*>(&notification_))))
        notification_ = nullptr;
    return STATUS_SUCCESS;
}

NTSTATUS WaveRTPin::property(PropertyCall& call)
{
    const PCFILTER_DESCRIPTOR* d = nullptr;
    // The reference keeps the miniport alive for the length of this request and is dropped after
    // the lock is released. Null means the device has gone.
    IMiniport* miniport = filter_->port().referenceMiniport(&d);
    if (!miniport)
        return STATUS_DEVICE_REMOVED;
    const PCPIN_DESCRIPTOR* pin = pinDescriptor(d, pinId_);
    // The target gives the router the miniport, its stream and the pin's automation table beside
    // the port's own items; the table is null if the pin has no descriptor.
    MiniportTarget target{miniport, stream_, d, pin ? pin->AutomationTable : nullptr};
    NTSTATUS status;
    {
        std::lock_guard<std::mutex> guard(lock_);
        status = routeProperty(*this, kPinItems, ARRAYSIZE(kPinItems), target, call);
    }
    miniport->Release();
    return status;
}

// The platform's port moves a stream through every state between the
// current and the requested one; a refused step leaves the state there.
NTSTATUS WaveRTPin::walkTo(KSSTATE target)
{
    // From STOP (0) to RUN (3) the stream sees 1, 2 and 3; going back it sees 2, 1 and 0. If step
    // 2 is refused on the way up, state_ stays 1 and a later request continues from there. A
    // target equal to the current state makes no call.
    while (state_ != target) {
        KSSTATE next = KSSTATE(target > state_ ? state_ + 1 : state_ - 1);
        NTSTATUS status = stream_->SetState(next);
        if (!NT_SUCCESS(status))
            return status;
        state_ = next;
    }
    return STATUS_SUCCESS;
}

NTSTATUS WaveRTPin::state(PropertyCall& call)
{
    NTSTATUS status;
    if (call.verb() == KSPROPERTY_TYPE_GET) {
        auto* out = call.output<KSSTATE>(&status);
        if (out)
            *out = state_;
        return status;
    }
    if (call.valueLength < sizeof(KSSTATE))
        return STATUS_BUFFER_TOO_SMALL;
    // Read as unsigned, so a negative value becomes a large one and fails the range check below.
    ULONG target = *static_cast<const ULONG*>(call.value);
    if (target > KSSTATE_RUN)
        return STATUS_INVALID_PARAMETER;
    return walkTo(KSSTATE(target));
}

NTSTATUS WaveRTPin::dataFormat(PropertyCall& call)
{
    NTSTATUS status;
    if (call.verb() == KSPROPERTY_TYPE_GET) {
        PVOID out = call.output(format_->FormatSize, &status);
        if (out)
            RtlCopyMemory(out, format_, format_->FormatSize);
        return status;
    }
    if (call.valueLength < sizeof(KSDATAFORMAT))
        return STATUS_BUFFER_TOO_SMALL;
    auto* proposed = static_cast<const KSDATAFORMAT*>(call.value);
    ULONG size = proposed->FormatSize;
    // FormatSize is the caller's claim, so it must cover the fixed header and fit in the bytes
    // actually passed. A 100-byte value claiming 200 is refused, as is anything above 4096.
    if (size < sizeof(KSDATAFORMAT) || size > call.valueLength || size > 4096)
        return STATUS_INVALID_PARAMETER;
    // The copy gets at least the room of an extensible wave format, even when the caller's is
    // shorter. The pool memory is zeroed, so the bytes past `size` read as 0.
    ULONG room = size > sizeof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE) ? size : ULONG(sizeof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE));
    auto* copy = static_cast<PKSDATAFORMAT>(ExAllocatePool2(POOL_FLAG_NON_PAGED, room, PoolTag("PcFm")));
    if (!copy)
        return STATUS_INSUFFICIENT_RESOURCES;
    RtlCopyMemory(copy, proposed, size);
    // The pin's own format is replaced only after the stream accepts the copy; a refusal leaves
    // the old one in force.
    status = stream_->SetFormat(copy);
    if (!NT_SUCCESS(status)) {
        ExFreePool(copy);
        return status;
    }
    ExFreePool(format_);
    format_ = copy;
    call.information = 0;
    return STATUS_SUCCESS;
}

// Does nothing without a buffer, so close can call it at any time. The client's view is removed
// first, while the pages still exist to describe it.
void WaveRTPin::freeBuffer()
{
    if (!mdl_)
        return;
    if (clientMapper && clientAddress_) {
        nthost::portcls::SharedPages pages;
        if (portStream_->pagesOf(mdl_, &pages))
            clientMapper->unmapBuffer(clientAddress_, pages, clientProcess_);
    }
    // The buffer must go back through the interface that allocated it, which withNotification_
    // remembers.
    if (withNotification_ && notification_)
        notification_->FreeBufferWithNotification(mdl_, size_);
    else
        stream_->FreeAudioBuffer(mdl_, size_);
    mdl_ = nullptr;
    size_ = 0;
    clientAddress_ = nullptr;
}

NTSTATUS WaveRTPin::buffer(PropertyCall& call, bool withNotification)
{
    // The plain request needs to reach only the end of RequestedBufferSize. The cast below uses
    // the longer type for both forms, and NotificationCount is read only for the longer one.
    ULONG needed = withNotification ? ULONG(sizeof(KSRTAUDIO_BUFFER_PROPERTY_WITH_NOTIFICATION))
                                    : ULONG(offsetof(KSRTAUDIO_BUFFER_PROPERTY, RequestedBufferSize) + sizeof(ULONG));
    if (call.inputLength < needed)
        return STATUS_INVALID_BUFFER_SIZE;
    NTSTATUS status;
    auto* out = call.output<KSRTAUDIO_BUFFER>(&status);
    if (!out)
        return status;
    // Every failure from here on reports zero bytes; the real size is set only once the output is
    // filled.
    call.information = 0;
    auto* request = reinterpret_cast<const KSRTAUDIO_BUFFER_PROPERTY_WITH_NOTIFICATION*>(call.property);
    ULONG requested = request->RequestedBufferSize;
    if (requested == 0 || requested > nthost::portcls::kMaxAudioBufferBytes)
        return STATUS_INVALID_PARAMETER;
    if (withNotification && !notification_)
        return STATUS_NOT_SUPPORTED;
    // A new buffer replaces the old one, and only while stopped.
    if (mdl_) {
        if (state_ != KSSTATE_STOP)
            return STATUS_DEVICE_NOT_READY;
        // The old buffer goes before the new one is requested, so if that allocation fails the pin
        // is left with none.
        freeBuffer();
    }
    PMDL mdl = nullptr;
    ULONG actual = 0, offset = 0;
    MEMORY_CACHING_TYPE cache = MmCached;
    status = withNotification ? notification_->AllocateBufferWithNotification(request->NotificationCount, requested,
                                                                               &mdl, &actual, &offset, &cache)
                              : stream_->AllocateAudioBuffer(requested, &mdl, &actual, &offset, &cache);
    if (!NT_SUCCESS(status))
        return status;
    nthost::portcls::SharedPages pages;
    // Adding in size_t keeps the sum from wrapping at 32 bits. With 8192 bytes of pages and offset
    // 4096, an actual size of 4096 fits and 4097 is refused.
    if (!mdl || !portStream_->pagesOf(mdl, &pages) || !pages.systemAddress || size_t(offset) + actual > pages.length) {
        // Not pages of this stream, or not mapped: nothing a program can see.
        if (withNotification)
            notification_->FreeBufferWithNotification(mdl, actual);
        else
            stream_->FreeAudioBuffer(mdl, actual);
        return STATUS_UNSUCCESSFUL;
    }
    // The members are filled before mapping, so that freeBuffer can undo the allocation if the
    // mapping fails. clientAddress_ is then null and the unmap is skipped.
    mdl_ = mdl;
    size_ = actual;
    withNotification_ = withNotification;
    clientProcess_ = PsGetCurrentProcessId();
    clientAddress_ = clientMapper ? clientMapper->mapBuffer(pages, offset, actual, clientProcess_)
                                  : static_cast<PUCHAR>(pages.systemAddress) + offset;
    if (!clientAddress_) {
        freeBuffer();
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    out->BufferAddress = clientAddress_;
    out->ActualBufferSize = actual;
    out->CallMemoryBarrier = 0;
    call.information = sizeof *out;
    return STATUS_SUCCESS;
}

NTSTATUS WaveRTPin::hwLatency(PropertyCall& call)
{
    NTSTATUS status;
    auto* out = call.output<KSRTAUDIO_HWLATENCY>(&status);
    if (out)
        stream_->GetHWLatency(out);
    return status;
}

NTSTATUS WaveRTPin::hwRegister(PropertyCall& call, bool clock)
{
    if (call.inputLength < sizeof(KSRTAUDIO_HWREGISTER_PROPERTY))
        return STATUS_INVALID_BUFFER_SIZE;
    NTSTATUS status;
    auto* out = call.output<KSRTAUDIO_HWREGISTER>(&status);
    if (!out)
        return status;
    // The miniport fills a local copy, so the client's output is written only after success.
    KSRTAUDIO_HWREGISTER r = {};
    status = clock ? stream_->GetClockRegister(&r) : stream_->GetPositionRegister(&r);
    if (!NT_SUCCESS(status)) {
        call.information = 0;
        return status;
    }
    if (clock && clientMapper && r.Register)
        r.Register = clientMapper->mapRegister(r.Register, r.Width, PsGetCurrentProcessId());
    *out = r;
    return STATUS_SUCCESS;
}

NTSTATUS WaveRTPin::notificationEvent(PropertyCall& call, bool registering)
{
    auto* request = call.input<KSRTAUDIO_NOTIFICATION_EVENT_PROPERTY>();
    if (!request)
        return STATUS_INVALID_BUFFER_SIZE;
    if (!notification_)
        return STATUS_NOT_SUPPORTED;
    PVOID object = nullptr;
    // The handle is checked with the requestor's access mode, and the object comes back with a
    // reference that every path below must keep or drop.
    NTSTATUS status = ObReferenceObjectByHandle(request->NotificationEvent, EVENT_MODIFY_STATE, *ExEventObjectType,
                                                call.requestor, &object, nullptr);
    if (!NT_SUCCESS(status))
        return status;
    auto* event = static_cast<PKEVENT>(object);
    bool known = false;
    // Events are compared as objects, so two handles to the same event count as one.
    for (PKEVENT e : events_)
        known = known || e == event;
    if (registering) {
        status = notification_->RegisterNotificationEvent(event);
        // Only the first successful registration keeps its reference. A repeat still reaches the
        // miniport but drops the reference it took, so the list holds each event once.
        if (NT_SUCCESS(status) && !known)
            events_.push_back(event);  // the list keeps this reference
        else
            ObDereferenceObject(event);
    } else {
        status = notification_->UnregisterNotificationEvent(event);
        // Two references go when a listed event is withdrawn: the one the list kept and the one
        // this call took. If the miniport refuses, the list keeps the event and only this call's
        // reference is dropped.
        if (NT_SUCCESS(status) && known) {
            std::erase(events_, event);
            ObDereferenceObject(event);  // the list's
        }
        ObDereferenceObject(event);
    }
    call.information = 0;
    return status;
}

NTSTATUS WaveRTPin::notificationSupport(PropertyCall& call)
{
    NTSTATUS status;
    auto* out = call.output<INT>(&status);
    if (out)
        *out = notification_ != nullptr;
    return status;
}

NTSTATUS WaveRTPin::position(PropertyCall& call)
{
    NTSTATUS status;
    auto* out = call.output<KSAUDIO_POSITION>(&status);
    if (!out)
        return status;
    // The stream writes straight into the client's output; on failure the reported length goes
    // back to 0.
    status = stream_->GetPosition(out);
    if (!NT_SUCCESS(status))
        call.information = 0;
    return status;
}

// The closing handle stops the stream step by step, frees its buffer and
// withdraws its events, whatever the program left behind.
void WaveRTPin::close()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The state is lowered even when a step is refused, so the loop ends after at most three
        // steps from RUN. The stream is stopped before its buffer is freed.
        while (state_ != KSSTATE_STOP) {
            KSSTATE next = KSSTATE(state_ - 1);
            stream_->SetState(next);  // a refused step down is passed over: the pin goes
            state_ = next;
        }
        freeBuffer();
        for (PKEVENT e : events_) {
            // notification_ cannot be null here, since an event enters the list only through it.
            notification_->UnregisterNotificationEvent(e);
            ObDereferenceObject(e);
        }
        events_.clear();
    }
    // Deletion comes after the inner scope, because the guard must unlock the mutex before the
    // mutex is destroyed.
    delete this;
}

}  // namespace

NTSTATUS newWaveRTPin(KsFilter* filter, IMiniport* miniport, const PCFILTER_DESCRIPTOR* d, ULONG pinId,
                      PKSDATAFORMAT format, KsObject** out)
{
    const PCPIN_DESCRIPTOR* pin = pinDescriptor(d, pinId);
    IMiniportWaveRT* wave = nullptr;
    // A successful query gives a reference in `wave` that is dropped at the end; the pin takes its
    // own in init. This early return leaves *out untouched.
    if (!pin || !NT_SUCCESS(miniport->QueryInterface(IID_IMiniportWaveRT, reinterpret_cast<PVOID*>(&wave))))
        return STATUS_INVALID_DEVICE_REQUEST;
    auto* p = new (NonPagedPoolNx, PoolTag("PcPn")) WaveRTPin(filter, pinId, format);
    NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
    if (p) {
        // OUT describes data leaving the filter towards the client, so such a pin is opened for
        // capture.
        status = p->init(wave, pin->KsPinDescriptor.DataFlow == KSPIN_DATAFLOW_OUT);
        if (!NT_SUCCESS(status)) {
            // The caller still owns the format and the instance counts.
            p->disown();
            delete p;
            p = nullptr;
        }
    }
    wave->Release();
    *out = p;
    return status;
}

}  // namespace ntk

namespace nthost::portcls {

// Pins read the pointer anew at each use and without a lock, so set it before pins open: a buffer
// must be unmapped by the mapper that mapped it. The mapper stays the caller's and must outlive
// its use.
void setClientMapper(ClientMapper* mapper) { ntk::clientMapper = mapper; }

}  // namespace nthost::portcls
