// Commands on the flash: transfers from and to the requester's memory, the
// write key, the serial number and the stored start-up configuration.
#include "commands.h"
#include "ostrel_card.h"

namespace {
constexpr ULONG kSerialAreaBytes = 128;
}

OSTREL_COMMAND(cmdGetSerialNumber)
{
    UCHAR area[kSerialAreaBytes] = {};
    ULONG read = 0;
    NTSTATUS status = card.readFlash(kProductionPage, kSerialAreaBytes, &read, area, FALSE);
    ULONG64 serial = 0;
    if (NT_SUCCESS(status) && read == kSerialAreaBytes) {
        for (ULONG i = 0; i < 5; ++i)
            serial = serial << 8 | area[i];  // 40 bits, most significant byte first
    }
    putU64(reply, 8, serial);
    return status;
}

// A range outside the flash is refused before the requester's memory is
// touched.
OSTREL_COMMAND(cmdWriteFlash)
{
    if (!liesInFlash(request.arg0, request.arg1))
        return STATUS_INVALID_PARAMETER;
    const VOID* source = reinterpret_cast<const VOID*>(ULONG_PTR(request.buffer));
    NTSTATUS status = ProbeForRead(source, request.arg1, 1);
    if (!NT_SUCCESS(status))
        return status;
    status = card.checkUserSourceReadable(source, request.arg1);
    if (!NT_SUCCESS(status))
        return status;
    ULONG written = 0;
    status = card.writeFlash(request.arg0, request.arg1, &written, source, TRUE);
    if (!NT_SUCCESS(status))
        return status;
    putU32(reply, 8, ULONG(status));
    putU32(reply, 12, written);
    return STATUS_SUCCESS;
}

OSTREL_COMMAND(cmdReadFlash)
{
    if (!liesInFlash(request.arg0, request.arg1))
        return STATUS_INVALID_PARAMETER;
    PVOID destination = reinterpret_cast<PVOID>(ULONG_PTR(request.buffer));
    NTSTATUS status = ProbeForWrite(destination, request.arg1, 1);
    if (!NT_SUCCESS(status))
        return status;
    ULONG read = 0;
    status = card.readFlash(request.arg0, request.arg1, &read, destination, TRUE);
    if (!NT_SUCCESS(status))
        return status;
    putU32(reply, 8, ULONG(status));
    putU32(reply, 12, read);
    putU64(reply, 16, request.buffer);
    return STATUS_SUCCESS;
}

// The key is a secret shared with the production tools: never logged.
OSTREL_COMMAND(cmdSetFlashWriteKey)
{
    card.setFlashWriteKey(request.arg0);
    return STATUS_SUCCESS;
}

OSTREL_COMMAND(cmdResetStartupConfig) { return card.resetStartupConfig(); }
