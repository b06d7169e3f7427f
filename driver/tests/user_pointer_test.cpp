// Commands 5, 6 and 35 carry pointers into the sender's memory: a range
// that is not the sender's, or not readable or writable as the command
// needs, fails with the fault status and leaves the card as it was.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <vector>

#include "card_rig.h"

using namespace rig;
using namespace ostrel;

namespace {

// One page of this process's memory with the given protection.
class ProtectedPage {
public:
    explicit ProtectedPage(int protection)
    {
        page_ = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        std::memset(page_, 0x5C, 4096);
        mprotect(page_, 4096, protection);
    }
    ~ProtectedPage() { munmap(page_, 4096); }
    ULONG64 address() const { return ULONG64(ULONG_PTR(page_)); }
    const uint8_t* bytes() const { return static_cast<const uint8_t*>(page_); }

private:
    void* page_;
};

constexpr ULONG64 kKernelAddress = 0xFFFF800000001000ull;

class UserPointers : public ::testing::Test {
protected:
    LayerScope layer;
    CardRig k1{k1Config()};
    void SetUp() override { ASSERT_EQ(k1.start(), STATUS_SUCCESS); }
};

TEST_F(UserPointers, WriteFromMemoryTheSenderCannotReadChangesNothing)
{
    ProtectedPage unreadable(PROT_NONE);
    const ULONG64 straddling = ULONG64(MmUserProbeAddress) - 4;
    for (ULONG64 source : {kKernelAddress, unreadable.address(), straddling}) {
        ASSERT_EQ(k1.send(CmdSetFlashWriteKey, kTestGuard).status, STATUS_SUCCESS);
        const auto before = k1.sim().flashPage(kProductionPage / kFlashPageSize);
        Reply r = k1.send(request(CmdWriteFlash, kProductionPage, 16, 0, source));
        EXPECT_EQ(r.status, STATUS_ACCESS_VIOLATION) << std::hex << source;
        EXPECT_EQ(r.information, 0u);
        EXPECT_EQ(k1.sim().flashPage(kProductionPage / kFlashPageSize), before);
        // The key is still there for a write that works.
        std::vector<uint8_t> good(16, 0x42);
        EXPECT_EQ(k1.send(request(CmdWriteFlash, kProductionPage, 16, 0, ULONG64(ULONG_PTR(good.data())))).status,
                  STATUS_SUCCESS);
    }
}

TEST_F(UserPointers, ReadIntoMemoryTheSenderCannotWriteFails)
{
    ProtectedPage readOnly(PROT_READ), none(PROT_NONE);
    for (ULONG64 destination : {kKernelAddress, readOnly.address(), none.address()}) {
        Reply r = k1.send(request(CmdReadFlash, kProductionPage, 16, 0, destination));
        EXPECT_EQ(r.status, STATUS_ACCESS_VIOLATION) << std::hex << destination;
        EXPECT_EQ(r.information, 0u);
    }
    for (size_t i = 0; i < 4096; ++i)
        ASSERT_EQ(readOnly.bytes()[i], 0x5C);
}

TEST_F(UserPointers, IndicatorsIntoMemoryTheSenderCannotWriteKeepTheCounter)
{
    std::vector<ChannelIndicator> records(16);
    const ULONG64 good = ULONG64(ULONG_PTR(records.data()));
    k1.sim().advance(100);
    ASSERT_EQ(k1.send(request(CmdGetChannelIndicators, 16, 0, good)).status, STATUS_SUCCESS);

    ProtectedPage readOnly(PROT_READ);
    k1.sim().advance(50);
    for (ULONG64 destination : {kKernelAddress, readOnly.address()}) {
        Reply r = k1.send(request(CmdGetChannelIndicators, 16, 0, destination));
        EXPECT_EQ(r.status, STATUS_ACCESS_VIOLATION) << std::hex << destination;
    }
    k1.sim().advance(50);
    // The failed requests did not take the samples elapsed.
    Reply r = k1.send(request(CmdGetChannelIndicators, 16, 0, good));
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.u32(8), 100u);
    for (size_t i = 0; i < 4096; ++i)
        ASSERT_EQ(readOnly.bytes()[i], 0x5C);
}

TEST_F(UserPointers, RecordCountSetsTheCheckedRange)
{
    // Two pages, the second read-only: 8 records fit at the end of the first, 9 do not.
    void* two = mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    mprotect(static_cast<uint8_t*>(two) + 4096, 4096, PROT_READ);
    const ULONG64 lastRecords = ULONG64(ULONG_PTR(two)) + 4096 - 8 * 16;
    EXPECT_EQ(k1.send(request(CmdGetChannelIndicators, 8, 0, lastRecords)).status, STATUS_SUCCESS);
    EXPECT_EQ(k1.send(request(CmdGetChannelIndicators, 9, 0, lastRecords)).status, STATUS_ACCESS_VIOLATION);
    munmap(two, 8192);
}

}  // namespace
