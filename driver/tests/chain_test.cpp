// The command chain: creation order, one handler per code, and the start of
// a card whose chain cannot be allocated.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "card_rig.h"
#include "control/command_handler.h"
#include "control/control_request.h"
#include "nthost/dma.h"
#include "nthost/io.h"
#include "nthost/log.h"
#include "nthost/pool.h"
#include "common/card_binding.h"

using namespace rig;

namespace {

TEST(CommandChain, HandlersFollowTheCreationOrderFromTheHead)
{
    LayerScope layer;
    CardRig k1{k1Config()};
    ASSERT_EQ(k1.start(), STATUS_SUCCESS);
    std::vector<ULONG> codes;
    for (CommandHandler* h = k1.card()->commandChain(); h; h = h->successor())
        codes.push_back(h->code());
    // The last handler made is the head; the terminal (code 0) ends the chain.
    const std::vector<ULONG> expected = {39, 40, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 19, 24, 23,
                                         22, 21, 20, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  1,  2,  3,  0};
    EXPECT_EQ(codes, expected);
    std::set<ULONG> unique(codes.begin(), codes.end());
    EXPECT_EQ(unique.size(), codes.size());
}

struct StartAllocations {
    uint64_t factoryTag;  // "OSFY"
    uint64_t driverTag;   // "OSDR"
};

StartAllocations allocationsOfAStart()
{
    CardRig k1{k1Config()};
    const uint64_t osfy = nthost::pool::allocationsMade("OSFY");
    const uint64_t osdr = nthost::pool::allocationsMade("OSDR");
    EXPECT_EQ(k1.start(), STATUS_SUCCESS);
    return {nthost::pool::allocationsMade("OSFY") - osfy, nthost::pool::allocationsMade("OSDR") - osdr};
}

TEST(CommandChain, HandlersComeFromTheFactoryPoolAndCommand40FromItsOwn)
{
    LayerScope layer;
    StartAllocations a = allocationsOfAStart();
    // The card object, its PCIe/XDMA object, the terminal and 35 handlers;
    // the handler of 40.
    EXPECT_EQ(a.factoryTag, 38u);
    EXPECT_EQ(a.driverTag, 1u);
}

// A 48-byte packet without strings whose first word is 0x300000.
bool errorLogHas(NTSTATUS code)
{
    for (const std::vector<uint8_t>& entry : nthost::io::errorLog()) {
        uint32_t first = 0;
        std::memcpy(&first, entry.data(), 4);
        auto packet = reinterpret_cast<const IO_ERROR_LOG_PACKET*>(entry.data());
        if (packet->ErrorCode == code && entry.size() == 48 && first == 0x300000 && packet->NumberOfStrings == 0)
            return true;
    }
    return false;
}

// Allocation n of a tag fails during the start of a K1.
void startWithFailedAllocation(unsigned n, const std::string& tag)
{
    SCOPED_TRACE(tag + " allocation " + std::to_string(n));
    LayerScope layer;
    const size_t liveFactoryTag = nthost::pool::live("OSFY").blocks;
    const size_t liveDriverTag = nthost::pool::live("OSDR").blocks;
    {
        CardRig k1{k1Config()};
        const uint64_t made = nthost::pool::allocationsMade(tag);
        nthost::pool::failNth(n, tag);
        EXPECT_EQ(k1.start(), STATUS_INSUFFICIENT_RESOURCES);
        nthost::pool::clearFailure();
        EXPECT_GE(nthost::pool::allocationsMade(tag) - made, n);
        EXPECT_EQ(k1.card(), nullptr);
        EXPECT_EQ(boundCard(k1.fdo()), nullptr);
        EXPECT_EQ(attachedCardCount(), 0);
        EXPECT_EQ(k1.send(3).status, kNoCardStatus);
        if (tag == "OSFY" && n == 1)
            return;  // the card object itself: nothing was started
        EXPECT_TRUE(errorLogHas(NTSTATUS(0xC0040003)));
        EXPECT_TRUE(nthost::log::contains("OstrelCardFactory::buildPhysicalCard() : Error 0xc000009a when building "
                                          "Card OSTREL_K1"));
    }
    // The handlers made before the failure went with the card.
    EXPECT_EQ(nthost::pool::live("OSFY").blocks, liveFactoryTag);
    EXPECT_EQ(nthost::pool::live("OSDR").blocks, liveDriverTag);
    EXPECT_EQ(nthost::dma::liveCommonBuffers(), 0u);
    EXPECT_EQ(nthost::dma::liveAdapters(), 0u);
}

TEST(CommandChain, EveryFailedAllocationEndsTheStartWithoutLeaks)
{
    for (unsigned n = 1; n <= 38; ++n)
        startWithFailedAllocation(n, "OSFY");
    startWithFailedAllocation(1, "OSDR");
}

}  // namespace
