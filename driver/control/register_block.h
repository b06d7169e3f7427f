// A block of 32-bit registers inside a mapped register window. Every access
// is one volatile 32-bit read or write.
#pragma once

#include <wdm.h>

class RegisterBlock {
public:
    RegisterBlock() = default;
    explicit RegisterBlock(volatile UCHAR* base) : base_(base) {}

    bool mapped() const { return base_ != nullptr; }
    volatile UCHAR* base() const { return base_; }
    volatile ULONG* at(ULONG offset) const { return reinterpret_cast<volatile ULONG*>(base_ + offset); }
    ULONG read(ULONG offset) const { return READ_REGISTER_ULONG(at(offset)); }
    VOID write(ULONG offset, ULONG value) const { WRITE_REGISTER_ULONG(at(offset), value); }
    RegisterBlock sub(ULONG offset) const { return RegisterBlock(base_ + offset); }

private:
    volatile UCHAR* base_ = nullptr;
};
