// The control request frames and the one device-control call that carries
// them to the driver.
#pragma once

#include <cstdint>
#include <cstring>

#include "windows.h"
#include "winioctl.h"

namespace Ostrel::detail {

constexpr DWORD kControlRequestCode = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x010, METHOD_BUFFERED, FILE_READ_ACCESS);
static_assert(kControlRequestCode == 0x224040);

// Command codes of the driver that the library sends.
enum Command : uint32_t {
    CmdGetHwLatency = 2,
    CmdGetSamplingRate = 3,
    CmdGetSerialNumber = 4,
    CmdWriteFlash = 5,
    CmdReadFlash = 6,
    CmdGetGpioAmount = 7,
    CmdSetGpo = 8,
    CmdGetGpioState = 9,
    CmdGetBusNumber = 10,
    CmdGetPciDeviceId = 11,
    CmdGetPciVendorId = 12,
    CmdGetPciSubVendorId = 13,
    CmdGetPciSubSystemId = 14,
    CmdGetIntercardSync = 17,  // the driver has no such command; the request fails
    CmdGetCurrentClock = 19,
    CmdGetSyncAvailable = 20,
    CmdGetSyncLock = 21,
    CmdGetClockPriorities = 22,
    CmdSetClockPriorities = 23,
    CmdGetHwUnits = 24,
    CmdSetFlashWriteKey = 25,
    CmdLockSamplingRate = 26,
    CmdUnlockSamplingRate = 27,
    CmdSetAsrc = 29,
    CmdGetAsrc = 30,
    CmdGetChannelIndicators = 35,
    CmdSetClipThreshold = 36,
    CmdGetClipThreshold = 37,
    CmdGetLockedSamplingRate = 38,
    CmdGetOptions = 39,
    CmdResetStartupConfig = 40,
};

// The 32-byte request; `arg2` and `buffer` carry addresses of this process.
struct CommandRequest {
    uint32_t command;
    uint32_t size;
    uint32_t arg0;
    uint32_t arg1;
    uint64_t arg2;
    uint64_t buffer;
};
static_assert(sizeof(CommandRequest) == 32);

// The 512-byte reply; the payload starts at offset 8.
struct CommandReply {
    uint8_t bytes[512];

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
static_assert(sizeof(CommandReply) == 512);

// A request of `command` with every parameter zero.
CommandRequest makeRequest(uint32_t command, uint32_t arg0 = 0, uint32_t arg1 = 0);

// Sends the request (its command and size fields set here) with a reply
// pre-filled {command, 512}. False when the call fails; the failure is
// reported to the trace, and the reply then holds what the driver left in
// it (normally the pre-filled frame).
bool sendCommand(HANDLE device, CommandRequest& request, CommandReply& reply);

// The device-control call used by sendCommand. Tests put a simulated
// device here; the library always uses the platform's DeviceIoControl.
using DeviceControlFn = BOOL (*)(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
void setDeviceControl(DeviceControlFn fn);  // null restores DeviceIoControl

}  // namespace Ostrel::detail
