// Descriptor rings in host memory and a channel started the way the driver
// starts it.
#pragma once

#include "card_fixture.h"

namespace simtest {

constexpr uint32_t kH2cControl = 0x00FFFE7E;        // the driver's playback control value
constexpr uint32_t kC2hControl = 0x08F83E7E;        // the driver's capture value (no completion records)
constexpr uint32_t kC2hWithRecords = 0x00F83E7E;    // the same with stream write-back
constexpr uint32_t kCompleted = 0xAD4B0002;
constexpr uint32_t kFrameBytes = 16;                 // K1: 4 words

struct Ring {
    HostMemory::Buffer descriptors;
    HostMemory::Buffer records;
    std::vector<HostMemory::Buffer> buffers;
};

class RingTest : public CardTest {
protected:
    void SetUp() override
    {
        CardTest::SetUp();
        mem = std::make_unique<HostMemory>(*card);
    }
    void TearDown() override
    {
        mem.reset();
        CardTest::TearDown();
    }

    // n descriptors of `length` bytes each, looping back to the first.
    Ring ring(unsigned n, uint32_t length, bool c2h, uint32_t control = kCompleted)
    {
        Ring r;
        r.descriptors = mem->alloc(32 * n);
        r.records = mem->alloc(32 * n);
        for (unsigned i = 0; i < n; ++i) {
            r.buffers.push_back(mem->alloc(length ? length : 4));
            uint64_t data = r.buffers[i].bus;
            putDescriptor(r.descriptors, i, control, length, c2h ? r.records.bus + 32 * i : data, c2h ? data : 0,
                          r.descriptors.bus + 32 * ((i + 1) % n));
        }
        return r;
    }

    static uint32_t base(bool c2h) { return c2h ? reg::kC2h : reg::kH2c; }

    void start(bool c2h, const Ring& r, uint32_t control)
    {
        const uint32_t sg = c2h ? reg::kC2hSgdma : reg::kH2cSgdma;
        regs->xdma(sg + reg::kSgDescLow, uint32_t(r.descriptors.bus));
        regs->xdma(sg + reg::kSgDescHigh, uint32_t(r.descriptors.bus >> 32));
        regs->xdma(sg + reg::kSgAdjacent, 0);
        regs->xdma(sg + reg::kSgCredits, 0);
        regs->xdma(base(c2h) + reg::kChControl, control);
        regs->xdma(base(c2h) + reg::kChIntMaskSet, 0x6);
        regs->xdma(reg::kSgdmaCommon + reg::kSgcHaltClear, c2h ? 2 : 1);
        regs->xdma(reg::kIrq + reg::kIrqChanMaskSet, c2h ? 2 : 1);
        regs->xdma(base(c2h) + reg::kChControlClear, 1);
        regs->xdma(base(c2h) + reg::kChControlSet, 1);
    }

    uint32_t status(bool c2h) { return regs->xdma(base(c2h) + reg::kChStatus); }
    uint32_t readAndClear(bool c2h) { return regs->xdma(base(c2h) + reg::kChStatusRc); }
    uint32_t completed(bool c2h) { return regs->xdma(base(c2h) + reg::kChCompleted); }

    std::unique_ptr<HostMemory> mem;
};

// A word that survives the 24-bit converters: bits 0-7 zero.
inline uint32_t testWord(uint32_t n) { return (n + 1) << 8; }

}  // namespace simtest
