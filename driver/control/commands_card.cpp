// Commands on latency, identity, GPIO, hardware units and registers.
#include "commands.h"
#include "ostrel_card.h"

OSTREL_COMMAND(cmdSetHwLatency) { return card.setHwLatency(LONG(request.arg0)); }

OSTREL_COMMAND(cmdGetHwLatency) { return replyU32(reply, card.hwLatency()); }

OSTREL_COMMAND(cmdGetGpioAmount)
{
    ULONG gpi = 0, gpo = 0;
    NTSTATUS status = card.gpioAmount(&gpi, &gpo);
    if (!NT_SUCCESS(status))
        return status;
    putU32(reply, 8, gpi);
    putU32(reply, 12, gpo);
    return STATUS_SUCCESS;
}

OSTREL_COMMAND(cmdSetGpo) { return card.setGpo(request.arg0, request.arg1); }

OSTREL_COMMAND(cmdGetGpioState)
{
    ULONG state = 0;
    NTSTATUS status = card.gpioState(request.arg0 != 0, request.arg1, &state);
    if (!NT_SUCCESS(status))
        return status;
    putU32(reply, 8, request.arg0);
    putU32(reply, 12, request.arg1);
    putU32(reply, 16, state);
    return STATUS_SUCCESS;
}

OSTREL_COMMAND(cmdGetBusNumber) { return replyU32(reply, card.identity().busNumber); }
OSTREL_COMMAND(cmdGetPciDeviceId) { return replyU16(reply, card.identity().deviceId); }
OSTREL_COMMAND(cmdGetPciVendorId) { return replyU16(reply, card.identity().vendorId); }
OSTREL_COMMAND(cmdGetPciSubVendorId) { return replyU16(reply, card.identity().subsystemVendorId); }
OSTREL_COMMAND(cmdGetPciSubSystemId) { return replyU16(reply, card.identity().subsystemId); }

OSTREL_COMMAND(cmdGetHwUnits)
{
    CardHwUnits units = {};
    units.processorVersion = card.mcu().version();
    NTSTATUS status = card.hwUnits(&units);
    if (!NT_SUCCESS(status))
        return status;
    putU32(reply, 8, units.designId);
    putU32(reply, 12, units.controlVersion);
    putU32(reply, 16, units.mixerVersion);
    putU32(reply, 20, units.ampInVersion);
    putU32(reply, 24, units.ampOutVersion);
    putU32(reply, 28, units.processorVersion);
    putU32(reply, 32, units.fpgaBuild);
    putU8(reply, 36, units.factoryImage);
    return STATUS_SUCCESS;
}

OSTREL_COMMAND(cmdDumpRegisters)
{
    ULONG words[kDumpWords] = {};
    card.mcu().readRegisters(words);
    NTSTATUS status = card.dumpRegisters(words);
    if (!NT_SUCCESS(status))
        return status;
    for (ULONG i = 0; i < kDumpWords; ++i)
        putU32(reply, 8 + 4 * i, words[i]);
    return STATUS_SUCCESS;
}

OSTREL_COMMAND(cmdSetControlWord) { return card.setControlWord(request.arg0); }

OSTREL_COMMAND(cmdGetControlWord)
{
    ULONG value = 0;
    NTSTATUS status = card.controlWord(&value);
    if (!NT_SUCCESS(status))
        return status;
    putU32(reply, 8, value);
    return STATUS_SUCCESS;
}

OSTREL_COMMAND(cmdSetPortConfig) { return card.setPortConfig(requestArgsAsU64(request)); }

OSTREL_COMMAND(cmdGetPortConfig)
{
    PortConfigState state = {};
    NTSTATUS status = card.portConfig(request.arg0, &state);
    if (!NT_SUCCESS(status))
        return status;
    putU32(reply, 8, state.index);
    putU8(reply, 12, state.enable);
    putU8(reply, 13, state.flag);
    putU8(reply, 14, state.status);
    putU8(reply, 15, state.fieldA);
    putU8(reply, 16, state.fieldB);
    putU8(reply, 17, state.low);
    return STATUS_SUCCESS;
}

OSTREL_COMMAND(cmdGetOptions) { return replyU32(reply, card.option()->options()); }
