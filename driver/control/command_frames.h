// The driver's side of the control request's frames: the contract's request
// and reply frames under the names the control plane uses, and the byte
// helpers that build a reply.
#pragma once

#include <wdm.h>

#include "ostrel/control_contract.h"

using ostrel::CommandCode;
using ostrel::CommandReply;
using ostrel::CommandRequest;

// The request code under the platform's naming of device-control codes.
constexpr ULONG IOCTL_OSTREL_COMMAND = ostrel::kControlRequestCode;
static_assert(CTL_CODE(FILE_DEVICE_UNKNOWN, 0x010, METHOD_BUFFERED, FILE_READ_ACCESS) == IOCTL_OSTREL_COMMAND,
              "FILE_DEVICE_UNKNOWN, function 0x010, METHOD_BUFFERED, FILE_READ_ACCESS");

// Little-endian fields of a reply at a byte offset.
inline VOID putU8(CommandReply& reply, ULONG offset, UCHAR value) { reply.bytes[offset] = value; }
inline VOID putU16(CommandReply& reply, ULONG offset, USHORT value) { std::memcpy(&reply.bytes[offset], &value, 2); }
inline VOID putU32(CommandReply& reply, ULONG offset, ULONG value) { std::memcpy(&reply.bytes[offset], &value, 4); }
inline VOID putU64(CommandReply& reply, ULONG offset, ULONG64 value) { std::memcpy(&reply.bytes[offset], &value, 8); }

// Bytes 8 to 15 of a request (arg0 and arg1) read as one value.
inline ULONG64 requestArgsAsU64(const CommandRequest& request)
{
    return ULONG64(request.arg1) << 32 | request.arg0;
}
