// The bodies of the control commands, one per code.
#pragma once

#include "command_handler.h"

// Every body runs in the requester's thread under the card's command mutex.
#define OSTREL_COMMAND(name) \
    _IRQL_requires_max_(PASSIVE_LEVEL) NTSTATUS name(OstrelCard& card, const CommandRequest& request, CommandReply& reply)

// The reply of a command whose whole payload is one value at byte 8.
inline VOID putPayload(CommandReply& reply, UCHAR value) { putU8(reply, ostrel::kReplyPayloadOffset, value); }
inline VOID putPayload(CommandReply& reply, USHORT value) { putU16(reply, ostrel::kReplyPayloadOffset, value); }
inline VOID putPayload(CommandReply& reply, ULONG value) { putU32(reply, ostrel::kReplyPayloadOffset, value); }

inline NTSTATUS replyU16(CommandReply& reply, USHORT value)
{
    putPayload(reply, value);
    return STATUS_SUCCESS;
}
inline NTSTATUS replyU32(CommandReply& reply, ULONG value)
{
    putPayload(reply, value);
    return STATUS_SUCCESS;
}

// The shape of every query command: `query` fills a T (zeroed first) and
// returns a status; only a successful query's value reaches the reply,
// through `put`, so a failed command leaves the reply zero.
template <typename T, typename Query, typename Put>
NTSTATUS replyQuery(CommandReply& reply, Query query, Put put)
{
    T value = {};
    NTSTATUS status = query(&value);
    if (!NT_SUCCESS(status))
        return status;
    put(reply, value);
    return STATUS_SUCCESS;
}

// The same for a query whose value is the whole payload at byte 8.
template <typename T, typename Query>
NTSTATUS replyQuery(CommandReply& reply, Query query)
{
    return replyQuery<T>(reply, query, [](CommandReply& r, T value) { putPayload(r, value); });
}

// commands_card.cpp: latency, identity, GPIO, hardware units and registers.
OSTREL_COMMAND(cmdSetHwLatency);
OSTREL_COMMAND(cmdGetHwLatency);
OSTREL_COMMAND(cmdGetGpioAmount);
OSTREL_COMMAND(cmdSetGpo);
OSTREL_COMMAND(cmdGetGpioState);
OSTREL_COMMAND(cmdGetBusNumber);
OSTREL_COMMAND(cmdGetPciDeviceId);
OSTREL_COMMAND(cmdGetPciVendorId);
OSTREL_COMMAND(cmdGetPciSubVendorId);
OSTREL_COMMAND(cmdGetPciSubSystemId);
OSTREL_COMMAND(cmdGetHwUnits);
OSTREL_COMMAND(cmdDumpRegisters);
OSTREL_COMMAND(cmdSetControlWord);
OSTREL_COMMAND(cmdGetControlWord);
OSTREL_COMMAND(cmdSetPortConfig);
OSTREL_COMMAND(cmdGetPortConfig);
OSTREL_COMMAND(cmdGetOptions);

// commands_clock.cpp: sampling rate, its lock, sync sources, priorities, converter.
OSTREL_COMMAND(cmdGetSamplingRate);
OSTREL_COMMAND(cmdGetCurrentClock);
OSTREL_COMMAND(cmdGetSyncAvailable);
OSTREL_COMMAND(cmdGetSyncLock);
OSTREL_COMMAND(cmdGetClockPriorities);
OSTREL_COMMAND(cmdSetClockPriorities);
OSTREL_COMMAND(cmdLockSamplingRate);
OSTREL_COMMAND(cmdUnlockSamplingRate);
OSTREL_COMMAND(cmdGetLockedSamplingRate);
OSTREL_COMMAND(cmdSetAsrc);
OSTREL_COMMAND(cmdGetAsrc);

// commands_flash.cpp: flash transfers, the write key, the serial number, the start-up configuration.
OSTREL_COMMAND(cmdGetSerialNumber);
OSTREL_COMMAND(cmdWriteFlash);
OSTREL_COMMAND(cmdReadFlash);
OSTREL_COMMAND(cmdSetFlashWriteKey);
OSTREL_COMMAND(cmdResetStartupConfig);

// commands_meters.cpp: level indicators and the clip threshold.
OSTREL_COMMAND(cmdGetChannelIndicators);
OSTREL_COMMAND(cmdSetClipThreshold);
OSTREL_COMMAND(cmdGetClipThreshold);
