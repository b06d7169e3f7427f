/*
 * Sends one error code to the system error log in a fixed-size packet, and silently gives up when
 * no packet can be allocated.
 */
#include "error_log.h"

_Use_decl_annotations_
VOID writeErrorLogEntry(PVOID ioObject, NTSTATUS errorCode)
{
    auto entry = static_cast<PIO_ERROR_LOG_PACKET>(IoAllocateErrorLogEntry(ioObject, sizeof(IO_ERROR_LOG_PACKET)));
    if (!entry)
        return;
    // MajorFunctionCode 0, RetryCount 0, DumpDataSize 0x30 as one word.
    const ULONG firstWord = 0x300000;
    std::memcpy(entry, &firstWord, sizeof firstWord);
    entry->ErrorCode = errorCode;
    // The system takes over the packet here, so it must be neither used nor freed afterwards.
    IoWriteErrorLogEntry(entry);
}
