// The frames of the card's control request: a 32-byte request in, a
// 512-byte reply out, over one buffered device-control code.
#pragma once

#include <wdm.h>

// FILE_DEVICE_UNKNOWN, function 0x010, METHOD_BUFFERED, FILE_READ_ACCESS.
#define IOCTL_OSTREL_COMMAND CTL_CODE(FILE_DEVICE_UNKNOWN, 0x010, METHOD_BUFFERED, FILE_READ_ACCESS)
static_assert(IOCTL_OSTREL_COMMAND == 0x224040, "control request code");

#pragma pack(push, 1)
struct CommandRequest {
    ULONG command;  // 1 to 40
    ULONG size;     // 32, set by the sender and not checked
    ULONG arg0;
    ULONG arg1;
    ULONG64 arg2;    // caller memory of command 35
    ULONG64 buffer;  // caller memory of commands 5 and 6
};

struct CommandReply {
    UCHAR bytes[512];  // 0 to 7 stay zero; the payload starts at 8
};
#pragma pack(pop)

static_assert(sizeof(CommandRequest) == 32, "request frame");
static_assert(sizeof(CommandReply) == 512, "reply frame");

// Little-endian fields of a frame at a byte offset.
inline VOID putU8(CommandReply& reply, ULONG offset, UCHAR value) { reply.bytes[offset] = value; }
inline VOID putU16(CommandReply& reply, ULONG offset, USHORT value) { std::memcpy(&reply.bytes[offset], &value, 2); }
inline VOID putU32(CommandReply& reply, ULONG offset, ULONG value) { std::memcpy(&reply.bytes[offset], &value, 4); }
inline VOID putU64(CommandReply& reply, ULONG offset, ULONG64 value) { std::memcpy(&reply.bytes[offset], &value, 8); }

// Bytes 8 to 15 of a request (arg0 and arg1) read as one value.
inline ULONG64 requestArgsAsU64(const CommandRequest& request)
{
    return ULONG64(request.arg1) << 32 | request.arg0;
}
