// The shapes shared by the card operations: one command, success or
// IoctlFailed, and the getters that read one reply into their output.
#pragma once

#include "command.h"
#include "quillane/enums.h"

namespace Ostrel::detail {

inline OstrelErrorCode_ query(HANDLE device, ostrel::CommandCode command, CommandReply& reply, uint32_t arg0 = 0,
                              uint32_t arg1 = 0)
{
    CommandRequest request = makeRequest(command, arg0, arg1);
    return sendCommand(device, request, reply) ? Enum::Success : Enum::IoctlFailed;
}

inline OstrelErrorCode_ query(HANDLE device, ostrel::CommandCode command, uint32_t arg0 = 0, uint32_t arg1 = 0)
{
    CommandReply reply;
    return query(device, command, reply, arg0, arg1);
}

// A getter of one command: a null output is refused before anything is
// sent; on success `read`(reply, *out) fills the output, on failure it is
// left as it was.
template <typename T, typename Read>
OstrelErrorCode_ queryInto(HANDLE device, ostrel::CommandCode command, T* out, Read read, uint32_t arg0 = 0,
                           uint32_t arg1 = 0)
{
    if (!out)
        return Enum::InvalidParameter;
    CommandReply reply;
    if (query(device, command, reply, arg0, arg1) != Enum::Success)
        return Enum::IoctlFailed;
    read(reply, *out);
    return Enum::Success;
}

// A value the reply carries as its u32 at offset 8; 0 when the command fails.
inline OstrelErrorCode_ queryValue(HANDLE device, ostrel::CommandCode command, unsigned long* value)
{
    OstrelErrorCode_ result =
        queryInto(device, command, value, [](const CommandReply& reply, unsigned long& v) { v = reply.u32(8); });
    if (result == Enum::IoctlFailed)
        *value = 0;
    return result;
}

}  // namespace Ostrel::detail
