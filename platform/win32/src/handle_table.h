// The process's device handles: a HANDLE names a record of the machine's
// handle, and a call looks its HANDLE up here so that a closed or made-up
// one is refused instead of being dereferenced.
//
// Every thread's every request looks its handle up, so the lookup writes no
// line that other threads write: each thread remembers the handles it found
// in the table, good while the process's close count has not moved (a close
// moves it before it returns, so a handle closed on any thread fails at once
// on every other), and marks the record it uses in a slot of its own, which
// a close looks at before it lets the record go.
#pragma once

#include <atomic>
#include <cstdint>

#include "windows.h"

namespace win32 {

// A device handle's record. The last of the table and the calls using it
// to let go sends the machine's close: a close during a call reaches the
// machine (and the driver) once that call ended, as the platform's close
// follows its outstanding requests.
struct DeviceHandle {
    uint64_t remote;
    std::atomic<uint32_t> references{1};  // the table's, and calls' that could not use their slot
};

// Enters a new record for the machine's handle; its HANDLE.
HANDLE addDeviceHandle(uint64_t remote);

// Removes the HANDLE from the table; false when it is not there. The
// record goes (and the machine's handle is closed) once no call uses it.
bool closeDeviceHandle(HANDLE h);

// A call's use of its handle's record, which stays alive meanwhile; empty
// for a closed or made-up HANDLE. The call's last error survives the end of
// the use, whatever closing the record does.
class HandleUse {
public:
    explicit HandleUse(HANDLE h);
    ~HandleUse();
    HandleUse(const HandleUse&) = delete;
    HandleUse& operator=(const HandleUse&) = delete;
    DeviceHandle* get() const { return d_; }

private:
    DeviceHandle* d_ = nullptr;
    bool counted_ = false;  // a reference rather than the thread's slot
    // The close count the use began at: a use that ends with it moved may
    // be the last of a closed record.
    uint64_t closesAtUse_ = 0;
};

}  // namespace win32
