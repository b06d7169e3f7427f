// DMA adapters and common buffers. Each common buffer gets a logical
// address in a bus-address space of its own (starting at 4 GiB, so that a
// device that truncates addresses to 32 bits misses), kept in a map that
// the simulated bus masters use to reach host memory.
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "nthost/dma.h"
#include "wdm.h"

namespace {

// Simulates bus-master DMA by mapping made-up logical addresses to ordinary host memory.
// IoGetDmaAdapter hands out an adapter whose operations table leads to allocateCommonBuffer and
// freeCommonBuffer; these add and remove entries in the map, which nthost::dma::read, write and
// translate search through hostRange. One State under one lock holds the map, the count of live
// adapters, the flush record and the failures a host asks for. MDLs are allocated from pool and
// stay outside that state.
struct Buffer {
    void* host;
    size_t length;
};

struct State {
    std::mutex lock;
    std::map<uint64_t, Buffer> buffers;  // by logical base
    uint64_t nextLogical = 0x100000000ull;
    size_t adapters = 0;
    std::deque<nthost::dma::Flush> flushes;  // the latest kFlushRecord only
    uint32_t mapRegisterLimit = 0;
    bool failAdapter = false;
    unsigned failBuffers = 0;
};

State& state()
{
    static State* s = new State;
    return *s;
}

// Host address of [logical, logical + length) when one buffer holds it all,
// else null. Valid while the caller holds the lock.
char* hostRange(State& s, uint64_t logical, size_t length)
{
    // upper_bound finds the first buffer starting after logical, so the one before it is the only
    // candidate; at begin() no buffer starts low enough.
    auto it = s.buffers.upper_bound(logical);
    if (it == s.buffers.begin())
        return nullptr;
    --it;
    uint64_t offset = logical - it->first;
    // Comparing with the remaining length avoids overflow in offset + length. In a buffer of
    // 0x1000 bytes, offset 0x800 allows 0x800 bytes but not 0x801.
    if (offset > it->second.length || length > it->second.length - offset)
        return nullptr;
    return static_cast<char*>(it->second.host) + offset;
}

// The header comes first, so the PDMA_ADAPTER given to drivers can be cast back to Adapter.
struct Adapter {
    DMA_ADAPTER header;
    ULONG alignment;
};

PVOID allocateCommonBuffer(PDMA_ADAPTER, ULONG Length, PPHYSICAL_ADDRESS LogicalAddress, BOOLEAN)
{
    NT_ASSERT(KeGetCurrentIrql() == PASSIVE_LEVEL);
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.failBuffers > 0) {
        // Each attempt uses up one requested failure, even one with Length 0.
        --s.failBuffers;
        return nullptr;
    }
    if (Length == 0)
        return nullptr;
    size_t reserved = ROUND_TO_PAGES(Length);
    void* host = std::aligned_alloc(PAGE_SIZE, reserved);
    if (!host)
        return nullptr;
    std::memset(host, 0xCD, reserved);  // common buffers are not zeroed
    uint64_t logical = s.nextLogical;
    // With 4 KB pages, a Length of 0x1800 reserves 0x2000 bytes and moves the next logical address
    // on by 0x3000. Addresses are not reused after a free, so a stale one misses.
    s.nextLogical += reserved + PAGE_SIZE;  // a guard page between buffers
    // The requested length is kept, not the rounded one, so an access into the padding fails and
    // freeCommonBuffer can compare lengths.
    s.buffers[logical] = Buffer{host, Length};
    LogicalAddress->QuadPart = LONGLONG(logical);
    return host;
}

VOID freeCommonBuffer(PDMA_ADAPTER, ULONG Length, PHYSICAL_ADDRESS LogicalAddress, PVOID VirtualAddress, BOOLEAN)
{
    NT_ASSERT(KeGetCurrentIrql() == PASSIVE_LEVEL);
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.buffers.find(uint64_t(LogicalAddress.QuadPart));
    NT_ASSERT(it != s.buffers.end());           // not a common buffer
    NT_ASSERT(it->second.host == VirtualAddress);
    NT_ASSERT(it->second.length == Length);     // freed with another length
    std::free(it->second.host);
    s.buffers.erase(it);
}

VOID putDmaAdapter(PDMA_ADAPTER adapter)
{
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        --s.adapters;
    }
    delete reinterpret_cast<Adapter*>(adapter);
}

ULONG getDmaAlignment(PDMA_ADAPTER adapter) { return reinterpret_cast<Adapter*>(adapter)->alignment; }

DMA_OPERATIONS operations = {sizeof(DMA_OPERATIONS), putDmaAdapter, allocateCommonBuffer, freeCommonBuffer,
                             getDmaAlignment};

}  // namespace

PDMA_ADAPTER IoGetDmaAdapter(PDEVICE_OBJECT PhysicalDeviceObject, PDEVICE_DESCRIPTION DeviceDescription,
                             PULONG NumberOfMapRegisters)
{
    NT_ASSERT(KeGetCurrentIrql() == PASSIVE_LEVEL);
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.failAdapter || !PhysicalDeviceObject || !PhysicalDeviceObject->Physical || !DeviceDescription ||
        !DeviceDescription->Master)
        return nullptr;
    // With 4 KB pages, a MaximumLength of 0x10000 gives 16 + 1 = 17 registers; the extra one
    // covers a transfer that starts partway into a page. Widening to 64 bits keeps the round-up
    // from wrapping near 4 GB.
    ULONG granted = ULONG(BYTES_TO_PAGES(ULONG64(DeviceDescription->MaximumLength)) + 1);
    // A limit of 0 means no limit.
    if (s.mapRegisterLimit && granted > s.mapRegisterLimit)
        granted = s.mapRegisterLimit;
    if (NumberOfMapRegisters)
        *NumberOfMapRegisters = granted;
    Adapter* a = new Adapter{};
    a->header.Version = 1;
    a->header.Size = sizeof(DMA_ADAPTER);
    a->header.DmaOperations = &operations;
    a->alignment = 0;
    ++s.adapters;
    return &a->header;
}

PMDL IoAllocateMdl(PVOID VirtualAddress, ULONG Length, BOOLEAN, BOOLEAN, PIRP)
{
    PMDL mdl = static_cast<PMDL>(ExAllocatePool2(POOL_FLAG_NON_PAGED, sizeof(MDL), PoolTag("Mdl ")));
    if (!mdl)
        return nullptr;
    mdl->Size = sizeof(MDL);
    // The address is split into page base and offset: with 4 KB pages 0x12345 becomes 0x12000 and
    // 0x345, which add up to the original.
    mdl->StartVa = reinterpret_cast<PVOID>(uintptr_t(VirtualAddress) & ~uintptr_t(PAGE_SIZE - 1));
    mdl->ByteOffset = ULONG(uintptr_t(VirtualAddress) & (PAGE_SIZE - 1));
    mdl->ByteCount = Length;
    mdl->MappedSystemVa = VirtualAddress;
    return mdl;
}

VOID IoFreeMdl(PMDL Mdl) { ExFreePoolWithTag(Mdl, PoolTag("Mdl ")); }
VOID MmBuildMdlForNonPagedPool(PMDL Mdl) { Mdl->MdlFlags |= 0x0004; }

// No cache is touched; the call is only noted, in order, for flushes() to return.
VOID KeFlushIoBuffers(PMDL Mdl, BOOLEAN ReadOperation, BOOLEAN DmaOperation)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.flushes.push_back({Mdl, ReadOperation != 0, DmaOperation != 0});
    // A streaming machine flushes at every DMA buffer: keep a bounded record.
    if (s.flushes.size() > nthost::dma::kFlushRecord)
        s.flushes.pop_front();
}

namespace nthost::dma {

// The copies run under the lock, so that the buffer cannot be freed halfway.
bool read(uint64_t logicalAddress, void* destination, size_t length)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    char* host = hostRange(s, logicalAddress, length);
    if (host)
        std::memcpy(destination, host, length);
    return host != nullptr;
}

bool write(uint64_t logicalAddress, const void* source, size_t length)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    char* host = hostRange(s, logicalAddress, length);
    if (host)
        std::memcpy(host, source, length);
    return host != nullptr;
}

// The lock is released on return, so the pointer is good only until the buffer is freed; the
// caller must keep the buffer alive while using it.
void* translate(uint64_t logicalAddress, size_t length)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return hostRange(s, logicalAddress, length);
}

size_t liveCommonBuffers()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.buffers.size();
}

size_t liveAdapters()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.adapters;
}

// Returns a copy, oldest first, which later flushes do not change.
std::vector<Flush> flushes()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return {s.flushes.begin(), s.flushes.end()};
}

void clearFlushes()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.flushes.clear();
}

void setMapRegisterLimit(uint32_t limit)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.mapRegisterLimit = limit;
}

void failAdapter(bool fail)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.failAdapter = fail;
}

// Replaces any count still pending; 0 cancels it.
void failCommonBuffers(unsigned n)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.failBuffers = n;
}

}  // namespace nthost::dma
