#include "command_handler.h"

#include "commands.h"
#include "ostrel_card.h"
#include "common/pool_tags.h"

_Use_decl_annotations_
NTSTATUS CommandHandler::process(const CommandRequest& request, CommandReply& reply)
{
    PAGED_CODE();
    // Zeroed by the handler that runs, not by each one passed on the way:
    // the chain runs under the card's command mutex, and zeroing the reply
    // at every hop took longer than the command itself.
    if (request.command != code_)
        return successor_->process(request, reply);
    RtlZeroMemory(&reply, sizeof reply);
    return body_(*card_, request, reply);
}

using namespace ostrel;

// Later entries are reached sooner: CmdGetOptions, the last, is the head, while
// CmdGetSamplingRate, the first, is reached only after the 35 others pass.
const CommandEntry kCommandTable[] = {
    {CmdGetSamplingRate, cmdGetSamplingRate},
    {CmdGetHwLatency, cmdGetHwLatency},
    {CmdSetHwLatency, cmdSetHwLatency},
    {CmdGetSerialNumber, cmdGetSerialNumber},
    {CmdWriteFlash, cmdWriteFlash},
    {CmdReadFlash, cmdReadFlash},
    {CmdGetGpioAmount, cmdGetGpioAmount},
    {CmdSetGpo, cmdSetGpo},
    {CmdGetGpioState, cmdGetGpioState},
    {CmdGetBusNumber, cmdGetBusNumber},
    {CmdGetPciDeviceId, cmdGetPciDeviceId},
    {CmdGetPciVendorId, cmdGetPciVendorId},
    {CmdGetPciSubVendorId, cmdGetPciSubVendorId},
    {CmdGetPciSubSystemId, cmdGetPciSubSystemId},
    {CmdGetSyncAvailable, cmdGetSyncAvailable},
    {CmdGetSyncLock, cmdGetSyncLock},
    {CmdGetClockPriorities, cmdGetClockPriorities},
    {CmdSetClockPriorities, cmdSetClockPriorities},
    {CmdGetHwUnits, cmdGetHwUnits},
    {CmdGetCurrentClock, cmdGetCurrentClock},
    {CmdSetFlashWriteKey, cmdSetFlashWriteKey},
    {CmdLockSamplingRate, cmdLockSamplingRate},
    {CmdUnlockSamplingRate, cmdUnlockSamplingRate},
    {CmdDumpRegisters, cmdDumpRegisters},
    {CmdSetAsrc, cmdSetAsrc},
    {CmdGetAsrc, cmdGetAsrc},
    {CmdSetControlWord, cmdSetControlWord},
    {CmdGetControlWord, cmdGetControlWord},
    {CmdSetPortConfig, cmdSetPortConfig},
    {CmdGetPortConfig, cmdGetPortConfig},
    {CmdGetChannelIndicators, cmdGetChannelIndicators},
    {CmdSetClipThreshold, cmdSetClipThreshold},
    {CmdGetClipThreshold, cmdGetClipThreshold},
    {CmdGetLockedSamplingRate, cmdGetLockedSamplingRate},
    {CmdResetStartupConfig, cmdResetStartupConfig},
    {CmdGetOptions, cmdGetOptions},
};

_Use_decl_annotations_
NTSTATUS OstrelCard::buildCommandChain()
{
    PAGED_CODE();
        // Its null body and successor are never used, since it overrides process.
        CommandHandler* terminal = new (NonPagedPoolNx, kPoolTagFactory) UnknownCommandHandler(this);
    if (!terminal)
        return STATUS_INSUFFICIENT_RESOURCES;
    commandChain_ = terminal;
    for (const CommandEntry& entry : kCommandTable) {
        CommandHandler* handler =
            entry.code == CmdResetStartupConfig
                ? new (POOL_FLAG_NON_PAGED, kPoolTagDriver) CommandHandler(entry.code, entry.body, commandChain_, this)
                : new (NonPagedPoolNx, kPoolTagFactory) CommandHandler(entry.code, entry.body, commandChain_, this);
        // Handlers linked so far stay reachable from commandChain_, which still ends in the
        // terminal.
        if (!handler)
            return STATUS_INSUFFICIENT_RESOURCES;
        commandChain_ = handler;
    }
    return STATUS_SUCCESS;
}
