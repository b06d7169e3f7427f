// Pool: each block carries a header with its tag and size, so that frees
// are checked and live allocations are counted per tag.
#include <cstdlib>
#include <map>
#include <mutex>

#include "nthost/pool.h"
#include "wdm.h"

namespace {

// Serves pool allocations from malloc, placing a Header in front of each block and returning the
// address just after it. allocate first asks admit, which counts the attempt and may fail it on
// purpose, then fills the block and adds it to the live usage of its tag; release steps back to
// the header, checks it and takes the same amounts off. One State, guarded by its lock, holds the
// counters and the armed failure, which the nthost::pool functions read and set.
constexpr uint64_t kLiveMagic = 0x4C4F4F504C495645ull;  // "EVILPOOL"
constexpr uint64_t kFreedMagic = 0x4545524644454546ull;

struct alignas(16) Header {
    uint64_t magic;
    uint32_t tag;
    uint32_t poolType;
    size_t size;
    uint64_t pad;
};
static_assert(sizeof(Header) % 16 == 0, "keeps blocks 16-byte aligned");

struct State {
    std::mutex lock;
    // Blocks and bytes not yet freed; a tag stays in the map with zero counts after its last free.
    std::map<uint32_t, nthost::pool::Usage> live;
    // Attempts per tag, including those that then failed; never decreased.
    std::map<uint32_t, uint64_t> made;
    uint64_t madeTotal = 0;
    unsigned failAfter = 0;  // 0: nothing armed
    uint32_t failTag = 0;    // 0: any tag (no allocation has tag 0)
};

State& state()
{
    static State* s = new State;
    return *s;
}

uint32_t tagOf(const std::string& text)
{
    // The first character goes to the lowest byte: "Wave" gives 0x65766157. Characters past the
    // fourth are ignored, and a shorter text leaves the high bytes zero.
    uint32_t t = 0;
    for (size_t i = 0; i < 4 && i < text.size(); ++i)
        t |= uint32_t(uint8_t(text[i])) << (8 * i);
    return t;
}

// Counts the allocation and decides whether the armed failure hits it.
bool admit(uint32_t tag)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    ++s.madeTotal;
    ++s.made[tag];
    if (s.failAfter == 0 || (s.failTag != 0 && s.failTag != tag))
        return true;
    // Counts down on matching allocations and refuses the one that reaches zero: armed with 3, the
    // counter goes 2, 1, 0, so the third fails. Zero also means disarmed, so later allocations
    // pass again.
    return --s.failAfter != 0;
}

PVOID allocate(POOL_TYPE type, SIZE_T bytes, ULONG tag, bool zero)
{
    NT_ASSERT(tag != 0);
    // Paged memory may fault, and a page fault cannot be served at DISPATCH_LEVEL, so the limit is
    // lower for these types.
    if (type == PagedPool || type == PagedPoolCacheAligned)
        NT_ASSERT(KeGetCurrentIrql() <= APC_LEVEL);
    else
        NT_ASSERT(KeGetCurrentIrql() <= DISPATCH_LEVEL);
    // Comes before malloc, so a refused attempt shows in the made counts but never in the live
    // ones.
    if (!admit(tag))
        return nullptr;
    // A request for zero bytes still gets a block of its own, counted as one block of 0 bytes.
    void* raw = std::malloc(sizeof(Header) + (bytes ? bytes : 1));
    if (!raw)
        return nullptr;
    Header* h = static_cast<Header*>(raw);
    h->magic = kLiveMagic;
    h->tag = tag;
    h->poolType = uint32_t(type);
    h->size = bytes;
    PVOID block = h + 1;
    // Memory that was not asked to be zeroed gets a visible pattern, so a driver relying on zeroes
    // shows up.
    std::memset(block, zero ? 0 : 0xCD, bytes);
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    auto& u = s.live[tag];
    ++u.blocks;
    u.bytes += bytes;
    return block;
}

void release(PVOID p, ULONG tag, bool checkTag)
{
    if (!p)
        KeBugCheckEx(0xC2, 0x46, 0, 0, 0);  // BAD_POOL_CALLER: freeing null
    Header* h = static_cast<Header*>(p) - 1;
    if (h->magic == kFreedMagic)
        KeBugCheckEx(0xC2, 7, (ULONG_PTR)p, h->tag, 0);  // double free
    NT_ASSERT(h->magic == kLiveMagic);
    if (checkTag && h->tag != tag)
        KeBugCheckEx(0xC2, 0x48, (ULONG_PTR)p, h->tag, tag);
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        // Uses the header's tag and size, not the caller's, so the amounts match what allocate
        // added even when ExFreePool passes tag 0.
        auto& u = s.live[h->tag];
        --u.blocks;
        u.bytes -= h->size;
    }
    h->magic = kFreedMagic;
    std::memset(p, 0xDD, h->size);
    std::free(h);
}

POOL_TYPE typeFromFlags(POOL_FLAGS flags)
{
    if (flags & POOL_FLAG_PAGED)
        return PagedPool;
    return NonPagedPoolNx;
}

}  // namespace

PVOID ExAllocatePool2(POOL_FLAGS Flags, SIZE_T NumberOfBytes, ULONG Tag)
{
    NT_ASSERT((Flags & (POOL_FLAG_PAGED | POOL_FLAG_NON_PAGED | POOL_FLAG_NON_PAGED_EXECUTE)) != 0);
    PVOID p = allocate(typeFromFlags(Flags), NumberOfBytes, Tag, !(Flags & POOL_FLAG_UNINITIALIZED));
    // Raising is modelled as a bug check, so with this flag a caller does not get null back.
    if (!p && (Flags & POOL_FLAG_RAISE_ON_FAILURE))
        KeBugCheckEx(0x41, NumberOfBytes, 0, 0, 0);
    return p;
}

PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag)
{
    return allocate(PoolType, NumberOfBytes, Tag, false);
}

PVOID ExAllocatePoolZero(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag)
{
    return allocate(PoolType, NumberOfBytes, Tag, true);
}

// Tag 0 frees the block without comparing tags.
VOID ExFreePoolWithTag(PVOID P, ULONG Tag) { release(P, Tag, Tag != 0); }
VOID ExFreePool(PVOID P) { release(P, 0, false); }

namespace nthost::pool {

Usage live(const std::string& tag)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.live.find(tagOf(tag));
    return it == s.live.end() ? Usage{} : it->second;
}

Usage liveTotal()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    Usage total;
    for (auto& [tag, u] : s.live) {
        total.blocks += u.blocks;
        total.bytes += u.bytes;
    }
    return total;
}

uint64_t allocationsMade(const std::string& tag)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (tag.empty())
        return s.madeTotal;
    auto it = s.made.find(tagOf(tag));
    return it == s.made.end() ? 0 : it->second;
}

// Replaces whatever was armed before; an n of 0 disarms.
void failNth(unsigned n, const std::string& tag)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.failAfter = n;
    s.failTag = tagOf(tag);
}

void clearFailure() { failNth(0); }

std::string tagText(uint32_t tag)
{
    // Reverses tagOf, low byte first; a tag made from fewer than four characters comes back padded
    // with NULs to length four.
    std::string t;
    for (int i = 0; i < 4; ++i)
        t += char((tag >> (8 * i)) & 0xFF);
    return t;
}

}  // namespace nthost::pool
