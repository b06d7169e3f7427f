// Events shared with the machine. The driver resolves the event handle of a
// KSPROPERTY_RTAUDIO_REGISTER/UNREGISTER_NOTIFICATION_EVENT request in this
// process's handle table on the machine, where the layer's own HANDLEs mean
// nothing: so the event travels when such a request names it. Its eventfd
// goes over the calling thread's connection (EventShareRequest), the
// machine enters an event for it and answers the handle it resolves, and
// the property the driver reads is a copy that carries that handle. A
// HANDLE that is no event of this process goes as null, which no table
// holds (ERROR_INVALID_HANDLE). Sharing again is cheap: the machine keeps
// one entry per HANDLE. CloseHandle of a shared event withdraws it.
#pragma once

#include <vector>

#include "windows.h"

namespace win32 {

class EventHandleTranslation {
public:
    // For a device control with its input buffer; in stays the program's.
    EventHandleTranslation(DWORD code, LPVOID in, DWORD inSize);
    // The input buffer to send: the copy, or the program's own.
    LPVOID input() { return copy_.empty() ? in_ : copy_.data(); }
    // Non-zero: the call fails with this error before it is sent.
    DWORD error() const { return error_; }

private:
    LPVOID in_;
    std::vector<uint8_t> copy_;
    DWORD error_ = ERROR_SUCCESS;
};

// The event's handle is closed: the machine forgets it, if it was shared.
void forgetSharedEvent(HANDLE event);

}  // namespace win32
