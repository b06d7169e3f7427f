// The microcontroller's command handshake.
#include "mcu_ostrel.h"

namespace {

constexpr ULONG kStatusRefused = 1;
constexpr ULONG kStatusBusy = 0x2;
constexpr ULONG kStatusFailed = 0x1;
constexpr ULONG kAckIterations = 3000;      // of 1 us: about 3 ms
constexpr ULONG kRefusalIterations = 50;    // of 10 us
constexpr ULONG kBusyIterations = 3000;     // of 100 us: about 300 ms
constexpr ULONG kBusyDelayUs = 100;
constexpr ULONG kSettleDelayUs = 1000;

// Puts the page number in bits 8 to 23 above the command byte: address 0x618000 with command 0x10
// gives 0x61810.
ULONG pageCommand(ULONG address, UCHAR command) { return ((address >> 12) & 0xFFFF) << 8 | command; }

}  // namespace

NTSTATUS McuOstrel::setRegisters(volatile UCHAR* block)
{
    if (!block)
        return STATUS_INVALID_PARAMETER;
    // A block in use cannot be swapped for another; reset() has to clear it first.
    if (regs_.mapped())
        return STATUS_INVALID_STATE_TRANSITION;
    regs_ = RegisterBlock(block);
    return STATUS_SUCCESS;
}

// Long delays sleep when the thread may; short ones, and any delay above
// PASSIVE_LEVEL, spin.
VOID McuOstrel::delayMicroseconds(ULONG microseconds)
{
    if (KeGetCurrentIrql() == PASSIVE_LEVEL && microseconds >= 50) {
        LARGE_INTEGER interval;
        // A negative interval is relative and counts units of 100 ns, so 100 us becomes -1000.
        interval.QuadPart = -LONGLONG(microseconds) * 10;
        KeDelayExecutionThread(KernelMode, FALSE, &interval);
    } else {
        KeStallExecutionProcessor(microseconds);
    }
}

VOID McuOstrel::readState(ULONG* status, ULONG* failure) const
{
    *status = regs_.read(kCommandStatus);
    *failure = regs_.read(kFailure);
    // Keeps later memory accesses from being moved ahead of the two register reads.
    KeMemoryBarrier();
}

// Runs the handshake in stages: wait for the acknowledgement, wait for the busy bit to clear, then
// pause and read the final verdict. The status and failure registers serve every command, so two
// calls must not overlap.
_Use_decl_annotations_
LONG McuOstrel::processCommand(ULONG command)
{
    const ULONG commandByte = command & 0xFF;
    // The acknowledgement repeats the command byte, so command 0x10 is answered by 0x1002 and a
    // status belonging to a different command does not match.
    const ULONG ack = commandByte << 8 | kStatusBusy;
    ULONG status = 0;
    ULONG failure = 0;

    // Overwrites the previous command's status before the new command is issued; otherwise a
    // leftover acknowledgement of the same command could be taken for the new one.
    regs_.write(kCommandStatus, 0xFFFFFFFF);
    regs_.write(kCommand, command);

    for (ULONG i = 0; i < kAckIterations; ++i) {
        KeStallExecutionProcessor(1);
        readState(&status, &failure);
        // A posted failure code also ends the wait, but the status alone decides which branch
        // below is taken.
        if (failure != 0 || status == kStatusRefused || status == ack)
            break;
    }

    if (status == kStatusRefused) {
        // Give the microcontroller time to post its failure code.
        for (ULONG i = 0; i < kRefusalIterations && failure == 0; ++i) {
            KeStallExecutionProcessor(10);
            readState(&status, &failure);
        }
        // The result is the same whether or not a failure code arrived in time.
        return kMcuRefused;
    }

    if (status != ack) {
        DbgPrint("%p:: %s() : command 0x%02x not acked : status: 0x%08x\n", this, "McuOstrel::processCommand",
                 commandByte, status);
        return kMcuNoAnswer;
    }

    ULONG waited = 0;
    while (status & kStatusBusy) {
        // The limit counts polls rather than measured time, so sleeps that overrun make the real
        // wait longer than 300 ms.
        if (waited++ == kBusyIterations)
            return kMcuNoAnswer;
        delayMicroseconds(kBusyDelayUs);
        readState(&status, &failure);
    }

    delayMicroseconds(kSettleDelayUs);
    // Reads again after the pause, so that a failure posted just after the busy bit cleared is
    // still seen.
    readState(&status, &failure);
    if (!(status & kStatusFailed) && failure == 0)
        return kMcuOk;
    DbgPrint("%p::%s() : cmd 0x%02x FAILED (cmd status= 0x%08x, fails reg= 0x%08x)", this, "McuOstrel::processCommand",
             commandByte, status, failure);
    return kMcuFailed;
}

// The command keeps 16 bits of the page number: an address beyond the flash
// would name a page inside it, so it is refused.
_Use_decl_annotations_
NTSTATUS McuOstrel::writeFlashPage(ULONG address, ULONG length, PULONG written)
{
    // A write must start on a page boundary. The sum is taken in 64 bits because 0xFFFFF000 +
    // 0x1000 would wrap to 0 in 32 and pass the check.
    if (length > kPageSize || (address & (kPageSize - 1)) != 0 || ULONG64(address) + length > ostrel::kFlashSize)
        return STATUS_INVALID_PARAMETER;
    if (processCommand(pageCommand(address, kWritePage)) < 0)
        return STATUS_UNSUCCESSFUL;
    if (written)
        *written = length;
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
NTSTATUS McuOstrel::readFlashPage(ULONG address, ULONG length, PULONG read)
{
    // An unaligned address is accepted, but pageCommand drops its low 12 bits: 0x618010 loads page
    // 0x618 from its beginning.
    if (length > kPageSize || ULONG64(address) + length > ostrel::kFlashSize)
        return STATUS_INVALID_PARAMETER;
    if (processCommand(pageCommand(address, kReadPage)) < 0)
        return STATUS_UNSUCCESSFUL;
    if (read)
        *read = length;
    return STATUS_SUCCESS;
}

// The count goes in the upper half of the command, so it must fit in 16 bits; two entries give
// 0x20314.
_Use_decl_annotations_
NTSTATUS McuOstrel::applyRegisterList(ULONG count)
{
    // Bits 8-15 = 3 name the register-list format.
    if (processCommand(count << 16 | 0x3 << 8 | kApplyRegisterList) < 0)
        return STATUS_UNSUCCESSFUL;
    return STATUS_SUCCESS;
}

VOID McuOstrel::readRegisters(ULONG words[8]) const
{
    for (ULONG i = 0; i < 8; ++i)
        words[i] = regs_.read(i * 4);
}

VOID McuOstrel::priorities(UCHAR sources[3]) const
{
    ULONG packed = regs_.read(kClockPriorities);
    for (ULONG i = 0; i < 3; ++i)
        sources[i] = UCHAR((packed >> (4 * i)) & 0xF);
}

VOID McuOstrel::setPriorities(ULONG packed) const
{
    // Packs one byte per priority into 4-bit fields, so 0x030201 becomes 0x321. A source code
    // above 15 would spill into the next field.
    ULONG value = (packed >> 16 & 0xFF) << 8 | (packed >> 8 & 0xFF) << 4 | (packed & 0xFF);
    // The control register is cleared before the priorities change and set again only once the new
    // value is in place.
    regs_.write(kClockControl, 0);
    regs_.write(kClockPriorities, value);
    regs_.write(kClockControl, 3);
}
