// Register blocks in the manner of a device model's register table: every
// register of a block is declared once, in a static table of its owner, with
// its power-on value and its access rules; one generic path applies them to
// host reads, host writes and peeks, and side effects live in small named
// handlers of the owner that get the old value (so that an edge such as
// Run going from 0 to 1 is explicit). Offsets with no register read 0 and
// ignore writes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "wdm.h"

namespace sim {

constexpr uint32_t kOwnStorage = 0xFFFFFFFF;

template <class Owner>
struct RegisterInfo {
    const char* name;
    uint32_t offset;               // from the block's base
    unsigned count = 1;            // an array of registers...
    uint32_t stride = 4;           // ...this many bytes apart
    uint32_t reset = 0;            // power-on value (of each register of an array)
    uint32_t writable = 0;         // bits a write stores; the others keep their value
    uint32_t w1s = 0;              // bits a written 1 sets
    uint32_t w1c = 0;              // bits a written 1 clears
    uint32_t cor = 0;              // bits a host read clears once it has taken the value
    // A view: this offset reads and writes the storage of the register at
    // that offset with its own write rules (set, clear and clear-on-read
    // views); the stored register's handlers apply.
    uint32_t viewOf = kOwnStorage;

    // Handlers, all optional; index is the register's place in its array.
    // The value a read or peek returns, from the stored one (live fields).
    uint32_t (Owner::*value)(unsigned index, uint32_t stored) const = nullptr;
    // A peek's value where it differs from a read's (a meter's running window).
    uint32_t (Owner::*peekValue)(unsigned index, uint32_t stored) const = nullptr;
    // The side effect of a host read, after the value was taken.
    void (Owner::*afterRead)(unsigned index) = nullptr;
    // After a write stored its bits: the stored value before, and the value written.
    void (Owner::*afterWrite)(unsigned index, uint32_t old, uint32_t written) = nullptr;
    // Power-on value per register of an array, where they differ.
    uint32_t (*resetOf)(unsigned index) = nullptr;
};

// What the card's BAR routing needs of any block, whatever its owner.
class RegisterSpace {
public:
    virtual ~RegisterSpace() = default;
    virtual uint32_t read(uint32_t offset) = 0;
    virtual uint32_t peek(uint32_t offset) const = 0;
    virtual void write(uint32_t offset, uint32_t value) = 0;
    virtual void reset() = 0;
};

template <class Owner>
class RegisterBlock final : public RegisterSpace {
public:
    using Info = RegisterInfo<Owner>;

    // bytes: the block's decode size. A later table entry takes the offsets
    // of an earlier one (a plain array with a few special registers in it).
    RegisterBlock(Owner& owner, std::span<const Info> table, uint32_t bytes)
        : owner_(owner), table_(table), slots_(bytes / 4)
    {
        std::vector<size_t> first(table.size());
        size_t words = 0;
        for (size_t e = 0; e < table.size(); ++e) {
            first[e] = words;
            words += table[e].viewOf == kOwnStorage ? table[e].count : 0;
        }
        values_.assign(words, 0);
        for (size_t e = 0; e < table.size(); ++e)
            for (unsigned i = 0; i < table[e].count; ++i) {
                const uint32_t offset = table[e].offset + i * table[e].stride;
                NT_ASSERT(offset % 4 == 0 && offset / 4 < slots_.size());
                slots_[offset / 4] = Slot{int(e), i, -1, 0};
            }
        // Every slot names its storage: its own, or that of the register it views.
        for (Slot& s : slots_) {
            if (s.entry < 0)
                continue;
            const Info& r = table_[size_t(s.entry)];
            const Slot& home = r.viewOf == kOwnStorage ? s : slots_[r.viewOf / 4];
            NT_ASSERT(home.entry >= 0 && table_[size_t(home.entry)].viewOf == kOwnStorage);
            s.storageEntry = home.entry;
            s.storage = first[size_t(home.entry)] + home.index;
        }
        for (Slot& s : slots_)
            if (s.entry >= 0 && table_[size_t(s.entry)].viewOf != kOwnStorage)
                s.index = slots_[table_[size_t(s.entry)].viewOf / 4].index;
    }

    void reset() override
    {
        for (const Slot& s : slots_)
            if (s.entry >= 0 && s.entry == s.storageEntry) {
                const Info& r = table_[size_t(s.entry)];
                values_[s.storage] = r.resetOf ? r.resetOf(s.index) : r.reset;
            }
    }

    uint32_t read(uint32_t offset) override
    {
        const Slot* s = slot(offset);
        if (!s)
            return 0;
        const Info& home = table_[size_t(s->storageEntry)];
        const uint32_t v = home.value ? (owner_.*home.value)(s->index, values_[s->storage]) : values_[s->storage];
        values_[s->storage] &= ~table_[size_t(s->entry)].cor;
        if (home.afterRead)
            (owner_.*home.afterRead)(s->index);
        return v;
    }

    uint32_t peek(uint32_t offset) const override
    {
        const Slot* s = slot(offset);
        if (!s)
            return 0;
        const Info& home = table_[size_t(s->storageEntry)];
        const uint32_t stored = values_[s->storage];
        if (home.peekValue)
            return (owner_.*home.peekValue)(s->index, stored);
        return home.value ? (owner_.*home.value)(s->index, stored) : stored;
    }

    void write(uint32_t offset, uint32_t value) override
    {
        const Slot* s = slot(offset);
        if (!s)
            return;
        const Info& r = table_[size_t(s->entry)];
        const Info& home = table_[size_t(s->storageEntry)];
        uint32_t& stored = values_[s->storage];
        const uint32_t old = stored;
        stored = (old & ~r.writable) | (value & r.writable);
        stored |= value & r.w1s;
        stored &= ~(value & r.w1c);
        if (home.afterWrite)
            (owner_.*home.afterWrite)(s->index, old, value);
    }

    // The stored word of the register at `offset` (the first of an array)
    // plus index: the owner's own state changes, with no rules or handlers.
    uint32_t& at(uint32_t offset, unsigned index = 0) { return values_[storageOf(offset, index)]; }
    uint32_t at(uint32_t offset, unsigned index = 0) const { return values_[storageOf(offset, index)]; }

private:
    struct Slot {
        int entry = -1;        // table entry decoding this offset
        unsigned index = 0;    // place in the entry's array
        int storageEntry = -1; // entry whose storage and handlers apply
        size_t storage = 0;    // index in values_
    };

    const Slot* slot(uint32_t offset) const
    {
        if (offset % 4 || offset / 4 >= slots_.size() || slots_[offset / 4].entry < 0)
            return nullptr;
        return &slots_[offset / 4];
    }

    size_t storageOf(uint32_t offset, unsigned index) const
    {
        const Slot& first = slots_[offset / 4];
        const Info& r = table_[size_t(first.entry)];
        const Slot& s = slots_[(offset + index * r.stride) / 4];
        NT_ASSERT(s.entry == first.entry);
        return s.storage;
    }

    Owner& owner_;
    std::span<const Info> table_;
    std::vector<Slot> slots_;
    std::vector<uint32_t> values_;
};

}  // namespace sim
