// The control request frames of the device-control contract and the one
// device-control call that carries them to the driver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ostrel/control_contract.h"
#include "windows.h"
#include "winioctl.h"

namespace Ostrel::detail {

static_assert(ostrel::kControlRequestCode == CTL_CODE(FILE_DEVICE_UNKNOWN, 0x010, METHOD_BUFFERED, FILE_READ_ACCESS));

using ostrel::CommandRequest;

// The reply frame with readers of its little-endian fields; the payload
// starts at offset 8.
struct CommandReply : ostrel::CommandReply {
    uint8_t u8(size_t offset) const { return bytes[offset]; }
    uint16_t u16(size_t offset) const { return get<uint16_t>(offset); }
    uint32_t u32(size_t offset) const { return get<uint32_t>(offset); }
    uint64_t u64(size_t offset) const { return get<uint64_t>(offset); }

private:
    template <typename T>
    T get(size_t offset) const
    {
        T v;
        std::memcpy(&v, bytes + offset, sizeof v);
        return v;
    }
};
static_assert(sizeof(CommandReply) == ostrel::kReplyFrameSize);

// A request of `command` with every parameter zero.
CommandRequest makeRequest(ostrel::CommandCode command, uint32_t arg0 = 0, uint32_t arg1 = 0);

// Sends the request (its size field set here) with a reply pre-filled
// {command, 512}. False when the call fails; the failure is reported to the
// trace, and the reply then holds what the driver left in it (normally the
// pre-filled frame).
bool sendCommand(HANDLE device, CommandRequest& request, CommandReply& reply);

// The device-control call used by sendCommand. Tests put a simulated
// device here; the library always uses the platform's DeviceIoControl.
using DeviceControlFn = BOOL (*)(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
void setDeviceControl(DeviceControlFn fn);  // null restores DeviceIoControl

}  // namespace Ostrel::detail
