#include "command_handler.h"

#include "commands.h"
#include "ostrel_card.h"

NTSTATUS CommandHandler::process(const CommandRequest& request, CommandReply& reply)
{
    RtlZeroMemory(&reply, sizeof reply);
    if (request.command != code_)
        return successor_->process(request, reply);
    return body_(*card_, request, reply);
}

const ULONG kCommandCreationOrder[36] = {3,  2,  1,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 20, 21, 22, 23,
                                         24, 19, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 40, 39};

CommandBody commandBodyFor(ULONG code)
{
    switch (code) {
    case 1: return cmdSetHwLatency;
    case 2: return cmdGetHwLatency;
    case 3: return cmdGetSamplingRate;
    case 4: return cmdGetSerialNumber;
    case 5: return cmdWriteFlash;
    case 6: return cmdReadFlash;
    case 7: return cmdGetGpioAmount;
    case 8: return cmdSetGpo;
    case 9: return cmdGetGpioState;
    case 10: return cmdGetBusNumber;
    case 11: return cmdGetPciDeviceId;
    case 12: return cmdGetPciVendorId;
    case 13: return cmdGetPciSubVendorId;
    case 14: return cmdGetPciSubSystemId;
    case 19: return cmdGetCurrentClock;
    case 20: return cmdGetSyncAvailable;
    case 21: return cmdGetSyncLock;
    case 22: return cmdGetClockPriorities;
    case 23: return cmdSetClockPriorities;
    case 24: return cmdGetHwUnits;
    case 25: return cmdSetFlashWriteKey;
    case 26: return cmdLockSamplingRate;
    case 27: return cmdUnlockSamplingRate;
    case 28: return cmdDumpRegisters;
    case 29: return cmdSetAsrc;
    case 30: return cmdGetAsrc;
    case 31: return cmdSetControlWord;
    case 32: return cmdGetControlWord;
    case 33: return cmdSetPortConfig;
    case 34: return cmdGetPortConfig;
    case 35: return cmdGetChannelIndicators;
    case 36: return cmdSetClipThreshold;
    case 37: return cmdGetClipThreshold;
    case 38: return cmdGetLockedSamplingRate;
    case 39: return cmdGetOptions;
    case 40: return cmdResetStartupConfig;
    default: return nullptr;
    }
}

NTSTATUS OstrelCard::buildCommandChain()
{
    const ULONG tag = PoolTag("OSFY");
    CommandHandler* terminal = new (NonPagedPoolNx, tag) UnknownCommandHandler(this);
    if (!terminal)
        return STATUS_INSUFFICIENT_RESOURCES;
    commandChain_ = terminal;
    for (ULONG code : kCommandCreationOrder) {
        CommandBody body = commandBodyFor(code);
        CommandHandler* handler =
            code == 40 ? new (POOL_FLAG_NON_PAGED, PoolTag("OSDR")) CommandHandler(code, body, commandChain_, this)
                       : new (NonPagedPoolNx, tag) CommandHandler(code, body, commandChain_, this);
        if (!handler)
            return STATUS_INSUFFICIENT_RESOURCES;
        commandChain_ = handler;
    }
    return STATUS_SUCCESS;
}
