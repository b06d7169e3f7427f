// McuOstrel: the driver's side of the card's microcontroller, which owns
// the flash and the clock selection. One command at a time; the caller
// holds the card's command or flash mutex.
#pragma once

#include "ostrel/control_contract.h"
#include "register_block.h"

// Results of processCommand; any negative value is a failure.
constexpr LONG kMcuOk = 0;
constexpr LONG kMcuFailed = -29;     // completed with a failure
constexpr LONG kMcuRefused = -235;   // refused the command
constexpr LONG kMcuNoAnswer = -258;  // not acknowledged, or busy too long

class McuOstrel {
public:
    static constexpr ULONG kBlockOffset = 0x60000;
    enum Register : ULONG {
        kVersion = 0x00,
        kCommandStatus = 0x04,
        kFailure = 0x08,
        kCommand = 0x0C,
        kClockControl = 0x10,
        kClockPriorities = 0x14,
        kClock = 0x18,
        kSpare = 0x1C,
    };
    static constexpr UCHAR kWritePage = 0x0A;
    static constexpr UCHAR kReadPage = 0x10;
    static constexpr UCHAR kApplyRegisterList = 0x14;
    static constexpr ULONG kPageSize = ostrel::kFlashPageSize;

    // Given once, during the card's initialisation.
    NTSTATUS setRegisters(volatile UCHAR* block);
    VOID reset() { regs_ = RegisterBlock(); }
    bool ready() const { return regs_.mapped(); }

    _IRQL_requires_max_(DISPATCH_LEVEL)
    LONG processCommand(ULONG command);

    // Page commands move 4096 bytes between a flash page and the first half
    // of the exchange memory; the length is only checked and reported.
    _IRQL_requires_max_(DISPATCH_LEVEL)
    NTSTATUS writeFlashPage(ULONG address, ULONG length, PULONG written);
    _IRQL_requires_max_(DISPATCH_LEVEL)
    NTSTATUS readFlashPage(ULONG address, ULONG length, PULONG read);
    // Replays count {offset, value} entries listed at the start of the
    // exchange memory.
    _IRQL_requires_max_(DISPATCH_LEVEL)
    NTSTATUS applyRegisterList(ULONG count);

    ULONG version() const { return regs_.read(kVersion); }
    VOID readRegisters(ULONG words[8]) const;
    // The source codes of priorities 0, 1 and 2.
    VOID priorities(UCHAR sources[3]) const;
    // Byte 0 = priority 0, byte 1 = priority 1, byte 2 = priority 2.
    VOID setPriorities(ULONG packed) const;
    volatile ULONG* registerAddress(ULONG offset) const { return regs_.at(offset); }
    volatile ULONG* clockRegisterAddress() const { return regs_.at(kClock); }

private:
    static VOID delayMicroseconds(ULONG microseconds);
    VOID readState(ULONG* status, ULONG* failure) const;

    RegisterBlock regs_;
};
