#include "event_sharing.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>

#include "events.h"
#include "ks.h"
#include "ksmedia.h"
#include "link.h"

namespace win32 {

namespace {

using machinelink::Type;

std::mutex sharedLock;
std::set<HANDLE>& shared()
{
    static auto* s = new std::set<HANDLE>;
    return *s;
}

// This process's bytes, with fault checking: false for a bad address.
bool readOwn(const void* address, void* out, size_t length)
{
    struct iovec l{out, length}, r{const_cast<void*>(address), length};
    return process_vm_readv(getpid(), &l, 1, &r, 1, 0) == ssize_t(length);
}

bool namesAnEvent(const KSPROPERTY& p)
{
    return p.Set == KSPROPSETID_RtAudio && (p.Id == KSPROPERTY_RTAUDIO_REGISTER_NOTIFICATION_EVENT ||
                                            p.Id == KSPROPERTY_RTAUDIO_UNREGISTER_NOTIFICATION_EVENT);
}

// The machine's handle for the event, or an error.
DWORD share(HANDLE handle, const Event& event, uint64_t* machineHandle)
{
    auto reply = call(Type::EventShareRequest, machinelink::Writer().u64(uint64_t(uintptr_t(handle))).data(),
                      event.fd);
    if (!reply || reply->type != Type::EventShareReply)
        return ERROR_DEVICE_NOT_CONNECTED;
    machinelink::Reader r(reply->payload);
    LONG status = LONG(r.u32());
    *machineHandle = r.u64();
    if (!r.ok() || !r.atEnd())
        return ERROR_GEN_FAILURE;
    if (status < 0)
        return RtlNtStatusToDosError(status);
    std::lock_guard<std::mutex> guard(sharedLock);
    shared().insert(handle);
    return ERROR_SUCCESS;
}

}  // namespace

EventHandleTranslation::EventHandleTranslation(DWORD code, LPVOID in, DWORD inSize) : in_(in)
{
    constexpr size_t kSize = sizeof(KSRTAUDIO_NOTIFICATION_EVENT_PROPERTY);
    constexpr DWORD kMaxProperty = 64 * 1024;  // the most a property request carries
    KSRTAUDIO_NOTIFICATION_EVENT_PROPERTY p;
    // A buffer the layer cannot read goes as it is: the driver's copy fails it.
    if (code != IOCTL_KS_PROPERTY || !in || inSize < kSize || inSize > kMaxProperty || !readOwn(in, &p, kSize) ||
        !namesAnEvent(p.Property))
        return;
    std::vector<uint8_t> copy(inSize);
    if (!readOwn(in, copy.data(), inSize))
        return;
    uint64_t machineHandle = 0;
    if (auto event = findEvent(p.NotificationEvent)) {
        error_ = share(p.NotificationEvent, *event, &machineHandle);
        if (error_ != ERROR_SUCCESS)
            return;
    }
    std::memcpy(copy.data() + offsetof(KSRTAUDIO_NOTIFICATION_EVENT_PROPERTY, NotificationEvent), &machineHandle,
                sizeof machineHandle);
    copy_ = std::move(copy);
}

void forgetSharedEvent(HANDLE event)
{
    {
        std::lock_guard<std::mutex> guard(sharedLock);
        if (!shared().erase(event))
            return;
    }
    // A machine that is gone has nothing left to forget.
    call(Type::EventCloseRequest, machinelink::Writer().u64(uint64_t(uintptr_t(event))).data());
}

}  // namespace win32
