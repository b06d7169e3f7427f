/*
 * Checks the host's pool: live counts per tag, the contents of new blocks, injected failures and
 * the tag check on free. Counts last for the whole process, so each test uses tags of its own and
 * frees what it gets. failNth counts allocations from the call onward and fails a single one.
 */
#include <gtest/gtest.h>

#include "nthost/pool.h"
#include "wdm.h"

namespace {

TEST(Pool, CountsLiveBlocksPerTag)
{
    auto before = nthost::pool::live("TstA");
    void* a = ExAllocatePool2(POOL_FLAG_NON_PAGED, 100, PoolTag("TstA"));
    void* b = ExAllocatePoolWithTag(NonPagedPoolNx, 28, PoolTag("TstA"));
    void* c = ExAllocatePool2(POOL_FLAG_NON_PAGED, 5, PoolTag("TstB"));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(nthost::pool::live("TstA").blocks, before.blocks + 2);
    // Bytes are counted as requested, without rounding: 100 + 28.
    EXPECT_EQ(nthost::pool::live("TstA").bytes, before.bytes + 128);
    ExFreePoolWithTag(a, PoolTag("TstA"));
    ExFreePool(b);
    // ExFreePool is given no tag, yet the block still comes off the count of the tag it was
    // allocated with.
    EXPECT_EQ(nthost::pool::live("TstA").blocks, before.blocks);
    EXPECT_EQ(nthost::pool::live("TstB").blocks, 1u);
    ExFreePoolWithTag(c, PoolTag("TstB"));
    EXPECT_EQ(nthost::pool::live("TstB").blocks, 0u);
}

TEST(Pool, Pool2ZeroesAndWithTagDoesNot)
{
    auto* z = static_cast<unsigned char*>(ExAllocatePool2(POOL_FLAG_NON_PAGED, 64, PoolTag("TstZ")));
    auto* u = static_cast<unsigned char*>(ExAllocatePoolWithTag(NonPagedPoolNx, 64, PoolTag("TstZ")));
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(z[i], 0);
        // Memory that is not zeroed is filled with 0xCD, so code that relies on zeroes shows up.
        EXPECT_EQ(u[i], 0xCD);
    }
    ExFreePool(z);
    ExFreePool(u);
}

TEST(Pool, TagTextReadsInWritingOrder)
{
    EXPECT_EQ(nthost::pool::tagText(PoolTag("OSDR")), "OSDR");
    // The first letter sits in the lowest byte: 'O' is 0x4F, 'R' on top is 0x52.
    EXPECT_EQ(PoolTag("OSDR"), 0x5244534Fu);  // the platform's 'RDSO'
}

TEST(Pool, NthAllocationFails)
{
    nthost::pool::failNth(3);
    void* a = ExAllocatePool2(POOL_FLAG_NON_PAGED, 8, PoolTag("TstF"));
    void* b = ExAllocatePool2(POOL_FLAG_NON_PAGED, 8, PoolTag("TstF"));
    void* c = ExAllocatePool2(POOL_FLAG_NON_PAGED, 8, PoolTag("TstF"));
    void* d = ExAllocatePool2(POOL_FLAG_NON_PAGED, 8, PoolTag("TstF"));
    // The fourth allocation succeeds: the failure happens once.
    EXPECT_TRUE(a && b && d);
    EXPECT_EQ(c, nullptr);
    ExFreePool(a);
    ExFreePool(b);
    ExFreePool(d);
    EXPECT_EQ(nthost::pool::live("TstF").blocks, 0u);
}

TEST(Pool, NthAllocationOfOneTagFails)
{
    nthost::pool::failNth(2, "TstT");
    void* other1 = ExAllocatePool2(POOL_FLAG_NON_PAGED, 8, PoolTag("TstO"));
    void* t1 = ExAllocatePool2(POOL_FLAG_NON_PAGED, 8, PoolTag("TstT"));
    void* other2 = ExAllocatePool2(POOL_FLAG_NON_PAGED, 8, PoolTag("TstO"));
    void* t2 = ExAllocatePool2(POOL_FLAG_NON_PAGED, 8, PoolTag("TstT"));
    void* t3 = ExAllocatePool2(POOL_FLAG_NON_PAGED, 8, PoolTag("TstT"));
    EXPECT_TRUE(other1 && t1 && other2 && t3);
    // t2 is the fourth allocation overall but the second with its tag; other tags do not advance
    // the count.
    EXPECT_EQ(t2, nullptr);
    for (void* p : {other1, t1, other2, t3})
        ExFreePool(p);
}

TEST(PoolDeathTest, FreeWithWrongTagStops)
{
    void* p = ExAllocatePool2(POOL_FLAG_NON_PAGED, 8, PoolTag("TstW"));
    EXPECT_DEATH(ExFreePoolWithTag(p, PoolTag("Othr")), "STOP: 0x000000C2");
    // The stop happened in a child process, so the block is still live here.
    ExFreePool(p);
}

struct Widget : PoolObject {
    int value = 7;
    virtual ~Widget() = default;
};

TEST(Pool, PoolObjectsAllocateFromTaggedPool)
{
    Widget* w = new (NonPagedPoolNx, PoolTag("TstP")) Widget;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->value, 7);
    EXPECT_EQ(nthost::pool::live("TstP").blocks, 1u);
    delete w;
    EXPECT_EQ(nthost::pool::live("TstP").blocks, 0u);
    nthost::pool::failNth(1);
    // A failed new gives null and does not throw, so callers have to test the pointer.
    EXPECT_EQ(new (NonPagedPoolNx, PoolTag("TstP")) Widget, nullptr);
}

}  // namespace
