// A started card whose streams are opened through the card's stream
// operations, with the sample clock stepped one DMA descriptor at a time.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "card_rig.h"
#include "nthost/device.h"
#include "stream/xdma_channel.h"
#include "test_stream.h"

namespace rig {

class StreamTest : public ::testing::Test {
protected:
    explicit StreamTest(const sim::CardConfig& config = k1Config()) : rig_(config) {}
    void SetUp() override
    {
        ASSERT_EQ(rig_.start(), STATUS_SUCCESS);
        L = card()->hwLatency();
        C = card()->channelsPerDirection();
    }

    OstrelCard* card() { return rig_.card(); }
    sim::Card& sim() { return rig_.sim(); }
    CardRig& rig() { return rig_; }
    XdmaChannel* channel(bool playback) { return static_cast<XdmaChannel*>(card()->dmaChannel(playback)); }

    NTSTATUS open(TestStream& s) { return card()->openStream(&s.id, &s.progress, &s.buffer, &s.format); }
    NTSTATUS start(TestStream& s) { return card()->startStream(&s.id); }
    NTSTATUS stop(TestStream& s) { return card()->stopStream(&s.id); }
    NTSTATUS close(TestStream& s) { return card()->closeStream(&s.id); }

    // The sample clock moves one descriptor's frames at a time; the
    // interrupt and the DPC it queues have run before the next step.
    void step(unsigned descriptors = 1)
    {
        for (unsigned i = 0; i < descriptors; ++i) {
            sim().advance(L);
            nthost::quiesce();
        }
    }

    static uint32_t descriptorWord(const XdmaTransferSlot* slot, unsigned offset)
    {
        uint32_t w;
        std::memcpy(&w, slot->descriptorVa + offset, 4);
        return w;
    }
    static uint64_t descriptorAddress(const XdmaTransferSlot* slot, unsigned offset)
    {
        uint64_t a;
        std::memcpy(&a, slot->descriptorVa + offset, 8);
        return a;
    }
    static uint32_t dmaWord(const XdmaTransferSlot* slot, size_t index)
    {
        uint32_t w;
        std::memcpy(&w, static_cast<const UCHAR*>(slot->buffer.va) + 4 * index, 4);
        return w;
    }

    LayerScope layer_;
    CardRig rig_;
    ULONG L = 0;
    ULONG C = 0;
};

// At DISPATCH_LEVEL, as the DPC runs it.
template <class F>
void atDispatch(F f)
{
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    f();
    KeLowerIrql(old);
}

}  // namespace rig
