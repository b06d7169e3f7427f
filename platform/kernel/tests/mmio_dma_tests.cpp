/*
 * Checks device registers and DMA from both ends, the driver's and the device's. Register calls on
 * a mapped address travel to a fake register block, which records the writes; a common buffer is
 * filled through its virtual address and read back through its logical one. The adapter limit, the
 * adapter fault and the flush record are shared by the whole process, so tests reset the first two
 * when done and clear the record before they count.
 */
#include <gtest/gtest.h>

#include "fake_device.h"
#include "nthost/dma.h"

namespace {

// Claims 4 KB of physical space at 0xF0000000 for each test. The registration points at regs, so
// it has to end in TearDown, before the fixture and its regs are destroyed.
struct Window : ::testing::Test {
    FakeRegisters regs;
    void SetUp() override { nthost::registerDeviceMemory(0xF0000000ull, 0x1000, &regs); }
    void TearDown() override { nthost::unregisterDeviceMemory(0xF0000000ull); }
};

TEST_F(Window, RegisterAccessesReachTheDevice)
{
    PHYSICAL_ADDRESS pa;
    pa.QuadPart = 0xF0000000ll;
    auto* base = static_cast<PUCHAR>(MmMapIoSpace(pa, 0x1000, MmNonCached));
    ASSERT_NE(base, nullptr);
    // The fake answers a read with 0xA5000000 plus the offset, so the value shows which register
    // was reached. The byte read at 0x2F below is the top byte of this same word.
    EXPECT_EQ(READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(base + 0x2C)), 0xA500002Cu);
    WRITE_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(base + 0x40), 0x12345678);
    ASSERT_EQ(regs.writes.size(), 1u);
    // Writes are recorded by offset into the window, not by physical address.
    EXPECT_EQ(regs.writes[0], std::make_pair(uint64_t(0x40), 0x12345678u));
    // A narrow read picks its lane of the word.
    EXPECT_EQ(READ_REGISTER_UCHAR(base + 0x2F), 0xA5);
    MmUnmapIoSpace(base, 0x1000);
}

TEST_F(Window, MappingAtAnOffsetKeepsTheOffset)
{
    PHYSICAL_ADDRESS pa;
    pa.QuadPart = 0xF0000100ll;
    auto* base = static_cast<PUCHAR>(MmMapIoSpace(pa, 0x100, MmNonCached));
    // The mapping starts 0x100 into the window, so base + 4 must reach the device as offset 0x104.
    EXPECT_EQ(READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(base + 4)), 0xA5000104u);
    MmUnmapIoSpace(base, 0x100);
}

TEST_F(Window, UnclaimedSpaceReadsAllOnes)
{
    PHYSICAL_ADDRESS pa;
    pa.QuadPart = 0xE0000000ll;
    auto* base = static_cast<PUCHAR>(MmMapIoSpace(pa, 0x1000, MmNonCached));
    // No window covers this address. The mapping still succeeds, and reads give all ones, as on a
    // PCI bus where no device answers.
    EXPECT_EQ(READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(base)), 0xFFFFFFFFu);
    MmUnmapIoSpace(base, 0x1000);
}

using WindowDeathTest = Window;

TEST_F(WindowDeathTest, PlainDereferenceOfARegisterCrashes)
{
    PHYSICAL_ADDRESS pa;
    pa.QuadPart = 0xF0000000ll;
    auto* base = static_cast<volatile ULONG*>(MmMapIoSpace(pa, 0x1000, MmNonCached));
    // Mapped registers can only be reached through the READ_REGISTER and WRITE_REGISTER calls. The
    // statement runs in a child process, so the mapping survives here and still has to be undone.
    EXPECT_DEATH({ [[maybe_unused]] ULONG v = base[3]; }, "");
    MmUnmapIoSpace(const_cast<ULONG*>(base), 0x1000);
}

TEST(Dma, CommonBufferIsReachableByItsLogicalAddress)
{
    FakeConfig config;
    nthost::BusDevice dev(fakeDeviceConfig(&config));
    DEVICE_DESCRIPTION d{};
    d.Master = TRUE;
    d.ScatterGather = TRUE;
    d.Dma64BitAddresses = TRUE;
    // One byte over five pages rounds up to six; the 7 expected below is one more than that.
    d.MaximumLength = 5 * PAGE_SIZE + 1;
    ULONG mapRegisters = 0;
    PDMA_ADAPTER adapter = IoGetDmaAdapter(dev.pdo(), &d, &mapRegisters);
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(mapRegisters, 7u);
    PHYSICAL_ADDRESS logical;
    auto* va = static_cast<uint32_t*>(adapter->DmaOperations->AllocateCommonBuffer(adapter, 256, &logical, TRUE));
    ASSERT_NE(va, nullptr);
    va[1] = 0xCAFEF00D;
    uint32_t word = 0;
    EXPECT_TRUE(nthost::dma::read(uint64_t(logical.QuadPart) + 4, &word, 4));
    EXPECT_EQ(word, 0xCAFEF00Du);
    uint32_t in = 0x11223344;
    // Offset 252 is the last whole word, va[63], and ends exactly at the buffer's end. The read at
    // 254 below would need two bytes more than there are.
    EXPECT_TRUE(nthost::dma::write(uint64_t(logical.QuadPart) + 252, &in, 4));
    EXPECT_EQ(va[63], 0x11223344u);
    // A range running past the buffer is a bad bus address.
    EXPECT_FALSE(nthost::dma::read(uint64_t(logical.QuadPart) + 254, &word, 4));
    EXPECT_EQ(nthost::dma::translate(uint64_t(logical.QuadPart), 256), va);
    adapter->DmaOperations->FreeCommonBuffer(adapter, 256, logical, va, TRUE);
    // Once the buffer is freed its logical address no longer resolves, so a late device access
    // fails instead of reaching freed memory.
    EXPECT_FALSE(nthost::dma::read(uint64_t(logical.QuadPart), &word, 4));
    adapter->DmaOperations->PutDmaAdapter(adapter);
    // This is a total for the process, so it also needs every earlier test to have put its adapter
    // back.
    EXPECT_EQ(nthost::dma::liveAdapters(), 0u);
}

TEST(Dma, AdapterFaultsAndMapRegisterCap)
{
    FakeConfig config;
    nthost::BusDevice dev(fakeDeviceConfig(&config));
    DEVICE_DESCRIPTION d{};
    d.Master = TRUE;
    d.MaximumLength = 1 << 20;
    ULONG n = 0;
    nthost::dma::setMapRegisterLimit(16);
    PDMA_ADAPTER a = IoGetDmaAdapter(dev.pdo(), &d, &n);
    // 1 MB is 256 pages, far above 16, so the limit decides the count.
    EXPECT_EQ(n, 16u);
    a->DmaOperations->PutDmaAdapter(a);
    nthost::dma::setMapRegisterLimit(0);
    nthost::dma::failAdapter(true);
    EXPECT_EQ(IoGetDmaAdapter(dev.pdo(), &d, &n), nullptr);
    nthost::dma::failAdapter(false);
}

TEST(Dma, FlushesAreRecorded)
{
    nthost::dma::clearFlushes();
    char buffer[64];
    PMDL mdl = IoAllocateMdl(buffer, sizeof buffer, FALSE, FALSE, nullptr);
    ASSERT_NE(mdl, nullptr);
    EXPECT_EQ(MmGetMdlByteCount(mdl), 64u);
    KeFlushIoBuffers(mdl, TRUE, TRUE);
    auto f = nthost::dma::flushes();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].mdl, mdl);
    EXPECT_TRUE(f[0].readOperation);
    IoFreeMdl(mdl);
}

// A streaming machine flushes at every DMA buffer for hours: the record
// keeps the latest flushes only, oldest first.
TEST(Dma, FlushRecordKeepsTheLatestOnly)
{
    nthost::dma::clearFlushes();
    char buffer[64];
    PMDL first = IoAllocateMdl(buffer, sizeof buffer, FALSE, FALSE, nullptr);
    PMDL later = IoAllocateMdl(buffer, sizeof buffer, FALSE, FALSE, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(later, nullptr);
    KeFlushIoBuffers(first, TRUE, TRUE);
    // With the flush of the first MDL this makes one more than the record holds, so exactly that
    // oldest entry must drop out.
    for (size_t i = 0; i < nthost::dma::kFlushRecord; ++i)
        KeFlushIoBuffers(later, FALSE, TRUE);
    auto f = nthost::dma::flushes();
    ASSERT_EQ(f.size(), nthost::dma::kFlushRecord);
    EXPECT_EQ(f.front().mdl, later);
    EXPECT_FALSE(f.back().readOperation);
    nthost::dma::clearFlushes();
    IoFreeMdl(first);
    IoFreeMdl(later);
}

}  // namespace
