// The shapes shared by the card operations: one command, success or
// IoctlFailed.
#pragma once

#include "command.h"
#include "quillane/enums.h"

namespace Ostrel::detail {

inline OstrelErrorCode_ query(HANDLE device, uint32_t command, CommandReply& reply, uint32_t arg0 = 0,
                              uint32_t arg1 = 0)
{
    CommandRequest request = makeRequest(command, arg0, arg1);
    return sendCommand(device, request, reply) ? Enum::Success : Enum::IoctlFailed;
}

inline OstrelErrorCode_ query(HANDLE device, uint32_t command, uint32_t arg0 = 0, uint32_t arg1 = 0)
{
    CommandReply reply;
    return query(device, command, reply, arg0, arg1);
}

// A value the reply carries as its u32 at offset 8; 0 when the command fails.
inline OstrelErrorCode_ queryValue(HANDLE device, uint32_t command, unsigned long* value)
{
    if (!value)
        return Enum::InvalidParameter;
    CommandReply reply;
    if (query(device, command, reply) != Enum::Success) {
        *value = 0;
        return Enum::IoctlFailed;
    }
    *value = reply.u32(8);
    return Enum::Success;
}

}  // namespace Ostrel::detail
