/*
 * Builds a start-up record in place in the exchange memory: the header is opened with a zero
 * count, add() appends register offsets with their live values at a moving position, and finish()
 * writes the terminator before the real count. Until then the header shows no entries.
 */
#include "config_writer.h"

ConfigWriter::ConfigWriter(volatile UCHAR* exchangeMemory, volatile UCHAR* registerWindow, ULONG headerFlashAddress)
    : header_(exchangeMemory + kConfigHeaderOffset),
      window_(registerWindow),
      writeOffset_(kConfigEntriesOffset - kConfigHeaderOffset)
{
    header_.write(0, kConfigFormat);
    // The entries start 12 bytes after the header, so a header at 0x618010 gives 0x61801C.
    header_.write(4, headerFlashAddress + (kConfigEntriesOffset - kConfigHeaderOffset));
    header_.write(8, 0);
}

ULONG ConfigWriter::add(volatile ULONG* firstRegister, ULONG count)
{
    // A group is taken whole or not at all, so the record never holds part of one.
    if (!firstRegister || count == 0 || roomLeft() < count * 8)
        return 0;
    // finish() does not advance the write position, so a finished record has its terminator
    // exactly here.
    if (header_.read(writeOffset_) == kConfigTerminator)
        return 0;
    const ULONG firstOffset = ULONG(reinterpret_cast<volatile UCHAR*>(firstRegister) - window_);
    for (ULONG i = 0; i < count; ++i) {
        ULONG offset = firstOffset + 4 * i;
        ULONG value = READ_REGISTER_ULONG(firstRegister + i);
        DbgPrint("R[0x%08x] = 0x%08x\n", offset, value);
        header_.write(writeOffset_, offset);
        header_.write(writeOffset_ + 4, value);
        writeOffset_ += 8;
        ++count_;
    }
    return count * 8;
}

VOID ConfigWriter::finish()
{
    header_.write(writeOffset_, kConfigTerminator);
    header_.write(8, count_);
}
