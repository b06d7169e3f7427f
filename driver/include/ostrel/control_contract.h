// The device-control contract between Morrendel and the programs: the one
// request code, the 32-byte request and 512-byte reply frames, the command
// codes and the card's flash map. Kernel-mode and user-mode code both include
// this header, so it depends on nothing but the fixed-width integer types.
#pragma once

#include <stdint.h>

namespace ostrel {

// CTL_CODE(FILE_DEVICE_UNKNOWN, 0x010, METHOD_BUFFERED, FILE_READ_ACCESS):
// the request and the reply share one system buffer of the I/O manager.
constexpr uint32_t kControlRequestCode = 0x00224040;

constexpr uint32_t kRequestFrameSize = 32;
constexpr uint32_t kReplyFrameSize = 512;
constexpr uint32_t kReplyPayloadOffset = 8;  // bytes 0 to 7 of a reply stay zero

#pragma pack(push, 1)
// Little-endian; the pointer fields carry addresses of the sending process.
struct CommandRequest {
    uint32_t command;  // a CommandCode
    uint32_t size;     // 32, set by the sender and not checked
    uint32_t arg0;
    uint32_t arg1;
    uint64_t arg2;    // caller memory of command 35
    uint64_t buffer;  // caller memory of commands 5 and 6
};

struct CommandReply {
    uint8_t bytes[kReplyFrameSize];
};
#pragma pack(pop)

static_assert(sizeof(CommandRequest) == kRequestFrameSize, "request frame");
static_assert(sizeof(CommandReply) == kReplyFrameSize, "reply frame");

// The command codes; 15 to 18 have no handler and fail as unknown codes.
enum CommandCode : uint32_t {
    CmdSetHwLatency = 1,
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
    CmdGetIntercardSync = 17,  // never answered: the driver has no such command
    CmdGetCurrentClock = 19,
    CmdGetSyncAvailable = 20,
    CmdGetSyncLock = 21,
    CmdGetClockPriorities = 22,
    CmdSetClockPriorities = 23,
    CmdGetHwUnits = 24,
    CmdSetFlashWriteKey = 25,
    CmdLockSamplingRate = 26,
    CmdUnlockSamplingRate = 27,
    CmdDumpRegisters = 28,
    CmdSetAsrc = 29,
    CmdGetAsrc = 30,
    CmdSetControlWord = 31,
    CmdGetControlWord = 32,
    CmdSetPortConfig = 33,
    CmdGetPortConfig = 34,
    CmdGetChannelIndicators = 35,
    CmdSetClipThreshold = 36,
    CmdGetClipThreshold = 37,
    CmdGetLockedSamplingRate = 38,
    CmdGetOptions = 39,
    CmdResetStartupConfig = 40,
};

// One record of command 35: level accumulator, peak, clip flag, gain code.
constexpr uint32_t kIndicatorRecordSize = 16;

// The flash map (byte addresses). Writes below the firmware area and from
// the production page to the end need the flash write key.
constexpr uint32_t kFlashSize = 0x800000;  // 8 MiB
constexpr uint32_t kFlashPageSize = 4096;
constexpr uint32_t kFirmwareAreaStart = 0x400000;
constexpr uint32_t kStartupConfigPage = 0x618000;
constexpr uint32_t kFirmwareAreaSize = kStartupConfigPage - kFirmwareAreaStart;  // 0x218000
constexpr uint32_t kProductionPage = 0x628000;
constexpr uint32_t kProtectedAreaEnd = kFlashSize;

}  // namespace ostrel
