// ConfigWriter: builds the start-up configuration record in the exchange
// memory, one {register offset, current value} entry per register, for the
// microcontroller to replay at the next start.
//
// Record (offsets from its header, which sits 16 bytes into the page):
// 0 format (2), 4 flash address of the first entry, 8 entry count, then
// the entries, then the terminator.
#pragma once

#include "register_block.h"

constexpr ULONG kConfigFormat = 2;
constexpr ULONG kConfigTerminator = 0xEA510101;
constexpr ULONG kConfigHeaderOffset = 16;     // in the page
constexpr ULONG kConfigEntriesOffset = 28;    // in the page
constexpr ULONG kConfigRoom = 4096 - 16;      // the last 4 bytes hold the terminator
constexpr ULONG kConfigMaxEntries = (4096 - kConfigEntriesOffset - 4) / 8;  // 508

class ConfigWriter {
public:
    // headerFlashAddress: where the header lands in flash (0x618010).
    ConfigWriter(volatile UCHAR* exchangeMemory, volatile UCHAR* registerWindow, ULONG headerFlashAddress);

    // Appends count consecutive registers; returns the bytes added (0 when
    // nothing fits, the pointer is null or the record is already finished).
    ULONG add(volatile ULONG* firstRegister, ULONG count);
    VOID finish();

    // Bytes from the header to the write position.
    ULONG usedBytes() const { return writeOffset_; }
    ULONG room() const { return kConfigRoom; }
    // Room for entries, the terminator's word kept aside.
    ULONG roomLeft() const { return writeOffset_ + 4 <= kConfigRoom ? kConfigRoom - 4 - writeOffset_ : 0; }

private:
    RegisterBlock header_;
    volatile UCHAR* window_;
    ULONG writeOffset_;
    ULONG count_ = 0;
};
