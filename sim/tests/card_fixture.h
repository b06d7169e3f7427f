// A thin driver-like layer for the card tests: BARs mapped with MmMapIoSpace
// and reached with READ/WRITE_REGISTER_ULONG, host memory from the card's
// DMA adapter, descriptor building, and a card on the virtual clock.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "nthost/clock.h"
#include "nthost/dma.h"
#include "sim/card.h"
#include "sim/registers.h"
#include "wdm.h"

namespace simtest {

namespace reg = sim::reg;

// Both BARs of a card, mapped as the driver maps them.
class Regs {
public:
    // The bases are read from the card once, here, so a Regs serves one card object; CardTest
    // makes a new one together with every new card.
    explicit Regs(sim::Card& card)
    {
        user_ = map(card.barBase(sim::Bar::User), reg::kUserBarBytes);
        xdma_ = map(card.barBase(sim::Bar::Xdma), reg::kXdmaBarBytes);
    }
    ~Regs()
    {
        // MmUnmapIoSpace takes a plain pointer, hence the cast that drops volatile. The lengths
        // must be the ones the BARs were mapped with.
        MmUnmapIoSpace(const_cast<ULONG*>(user_), reg::kUserBarBytes);
        MmUnmapIoSpace(const_cast<ULONG*>(xdma_), reg::kXdmaBarBytes);
    }
    // A copy would unmap the same two ranges a second time.
    Regs(const Regs&) = delete;
    Regs& operator=(const Regs&) = delete;

    // Offsets count bytes while the pointer steps in 32-bit registers, hence the division: offset
    // 0x2C is element 11. An offset that is not a multiple of 4 is rounded down to its register.
    uint32_t user(uint32_t offset) { return READ_REGISTER_ULONG(user_ + offset / 4); }
    void user(uint32_t offset, uint32_t value) { WRITE_REGISTER_ULONG(user_ + offset / 4, value); }
    uint32_t xdma(uint32_t offset) { return READ_REGISTER_ULONG(xdma_ + offset / 4); }
    void xdma(uint32_t offset, uint32_t value) { WRITE_REGISTER_ULONG(xdma_ + offset / 4, value); }

private:
    static volatile ULONG* map(uint64_t base, uint32_t length)
    {
        PHYSICAL_ADDRESS pa;
        pa.QuadPart = LONGLONG(base);
        return static_cast<volatile ULONG*>(MmMapIoSpace(pa, length, MmNonCached));
    }
    volatile ULONG* user_;
    volatile ULONG* xdma_;
};

// Common buffers of the card's DMA adapter: host memory the card reaches by
// bus address.
class HostMemory {
public:
    // A plain view of memory that HostMemory owns: copies refer to the same bytes and must not be
    // used once the HostMemory is gone.
    struct Buffer {
        uint8_t* va = nullptr;
        uint64_t bus = 0;
        uint32_t size = 0;
        // The index counts 32-bit words, so word(3) reads bytes 12 to 15; it is not checked
        // against size.
        uint32_t word(size_t i) const
        {
            uint32_t w;
            std::memcpy(&w, va + 4 * i, 4);
            return w;
        }
        void setWord(size_t i, uint32_t w) { std::memcpy(va + 4 * i, &w, 4); }
    };

    explicit HostMemory(sim::Card& card)
    {
        DEVICE_DESCRIPTION d{};
        d.Version = DEVICE_DESCRIPTION_VERSION;
        d.Master = TRUE;
        d.ScatterGather = TRUE;
        d.Dma64BitAddresses = TRUE;
        d.InterfaceType = PCIBus;
        d.MaximumLength = 1 << 20;
        ULONG maps = 0;
        adapter_ = IoGetDmaAdapter(card.bus().pdo(), &d, &maps);
    }
    // Buffers go back before the adapter is put, because FreeCommonBuffer is reached through the
    // adapter.
    ~HostMemory()
    {
        for (auto& b : buffers_) {
            PHYSICAL_ADDRESS pa;
            pa.QuadPart = LONGLONG(b.bus);
            // Size, bus address, virtual address and cache flag have to repeat those of the
            // allocation, which is why Buffer keeps the first three.
            adapter_->DmaOperations->FreeCommonBuffer(adapter_, b.size, pa, b.va, TRUE);
        }
        if (adapter_)
            adapter_->DmaOperations->PutDmaAdapter(adapter_);
    }
    HostMemory(const HostMemory&) = delete;
    HostMemory& operator=(const HostMemory&) = delete;

    // Every byte is set to the fill value. The Buffer is returned by value, so a later alloc()
    // that makes the vector grow does not disturb it.
    Buffer alloc(uint32_t size, uint8_t fill = 0)
    {
        PHYSICAL_ADDRESS pa;
        auto* va = static_cast<uint8_t*>(adapter_->DmaOperations->AllocateCommonBuffer(adapter_, size, &pa, TRUE));
        std::memset(va, fill, size);
        buffers_.push_back({va, uint64_t(pa.QuadPart), size});
        return buffers_.back();
    }

private:
    PDMA_ADAPTER adapter_ = nullptr;
    std::vector<Buffer> buffers_;
};

// One 32-byte descriptor, written as entry `index` of `ring`.
inline void putDescriptor(HostMemory::Buffer& ring, size_t index, uint32_t control, uint32_t length, uint64_t source,
                          uint64_t destination, uint64_t next)
{
    // Entries lie back to back: index 3 starts at byte 96. The ring must hold at least 32 * (index
    // + 1) bytes.
    uint8_t* p = ring.va + 32 * index;
    // Each 64-bit address takes two words, low half first: 0x123456000 becomes 0x23456000, then
    // 0x1.
    uint32_t words[8] = {control,
                         length,
                         uint32_t(source),
                         uint32_t(source >> 32),
                         uint32_t(destination),
                         uint32_t(destination >> 32),
                         uint32_t(next),
                         uint32_t(next >> 32)};
    std::memcpy(p, words, sizeof words);
}

// The process id keeps test processes running side by side apart. The same name gives the same
// path again within one process, which lets a test refer to a file twice.
inline std::string tempPath(const std::string& name)
{
    return testing::TempDir() + "sim_" + std::to_string(::getpid()) + "_" + name;
}

// What a card logged through the fixture's sink.
struct Logged {
    sim::LogKind kind;
    std::string line;
};

// A card on the virtual clock, logging into `logged`.
class CardTest : public testing::Test {
protected:
    void SetUp() override { makeCard(sim::CardConfig{}); }
    void TearDown() override
    {
        // The mappings go before the card whose BARs they cover. The card must go here too: logged
        // and logLock are declared after it, so they would be destroyed first while its sink still
        // refers to them.
        regs.reset();
        card.reset();
    }

    // Replaces the current card. The old one is destroyed before the new one is built, so a test
    // can build successive cards on one flash file. Lines already in logged stay there.
    void makeCard(const sim::CardConfig& config)
    {
        regs.reset();
        card.reset();
        card = std::make_unique<sim::Card>(config, sink());
        regs = std::make_unique<Regs>(*card);
    }

    sim::LogSink sink()
    {
        return [this](sim::LogKind kind, const std::string& line) {
            // A card can have a thread of its own after startRealTime(), so the list is locked
            // both here and in log().
            std::lock_guard<std::mutex> g(logLock);
            logged.push_back({kind, line});
        };
    }
    std::vector<Logged> log()
    {
        std::lock_guard<std::mutex> g(logLock);
        return logged;
    }

    static void wait(int64_t ns) { nthost::clock::advance(ns); }
    static int64_t now() { return nthost::clock::nowNs(); }

    // Declared before the card, so the virtual clock is still in place when the card is destroyed.
    nthost::clock::VirtualScope clock{1'000'000'000};
    std::unique_ptr<sim::Card> card;
    std::unique_ptr<Regs> regs;
    std::mutex logLock;
    std::vector<Logged> logged;
};

}  // namespace simtest
