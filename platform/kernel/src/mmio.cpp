// Device memory: mappings reserve inaccessible address ranges, and the
// register accessors route accesses inside them to the device's handler.
#include <sys/mman.h>

#include <map>
#include <mutex>
#include <shared_mutex>

#include "nthost/device.h"
#include "wdm.h"

namespace {

struct DeviceRange {
    uint64_t length;
    nthost::DeviceMemory* handler;
};

struct Mapping {
    size_t length;      // bytes asked for
    size_t reserved;    // bytes reserved (whole pages)
    uint64_t physical;  // physical address of the first byte
};

struct Space {
    std::shared_mutex lock;
    std::map<uint64_t, DeviceRange> devices;  // by physical base
    std::map<uintptr_t, Mapping> mappings;    // by virtual base
};

Space& space()
{
    static Space* s = new Space;
    return *s;
}

// The device range holding a physical address, with the offset into it.
nthost::DeviceMemory* deviceAt(Space& s, uint64_t physical, uint64_t* offset)
{
    auto it = s.devices.upper_bound(physical);
    if (it == s.devices.begin())
        return nullptr;
    --it;
    if (physical - it->first >= it->second.length)
        return nullptr;
    *offset = physical - it->first;
    return it->second.handler;
}

// Finds the mapping holding the address; false for ordinary memory.
bool physicalOf(Space& s, const volatile void* address, uint64_t* physical)
{
    uintptr_t a = uintptr_t(address);
    auto it = s.mappings.upper_bound(a);
    if (it == s.mappings.begin())
        return false;
    --it;
    if (a - it->first >= it->second.reserved)
        return false;
    NT_ASSERT(a - it->first < it->second.length);  // access past the mapped length
    *physical = it->second.physical + (a - it->first);
    return true;
}

// Reads the aligned 32-bit word holding the address. Unclaimed physical
// space reads as all ones, as a master-aborted PCI read does.
bool read32(const volatile void* address, uint32_t* value)
{
    Space& s = space();
    std::shared_lock<std::shared_mutex> guard(s.lock);
    uint64_t physical, offset;
    if (!physicalOf(s, address, &physical))
        return false;
    nthost::DeviceMemory* device = deviceAt(s, physical & ~uint64_t(3), &offset);
    *value = device ? device->read32(offset) : 0xFFFFFFFFu;
    return true;
}

bool write32(const volatile void* address, uint32_t value)
{
    Space& s = space();
    std::shared_lock<std::shared_mutex> guard(s.lock);
    uint64_t physical, offset;
    if (!physicalOf(s, address, &physical))
        return false;
    if (nthost::DeviceMemory* device = deviceAt(s, physical & ~uint64_t(3), &offset))
        device->write32(offset, value);
    return true;
}

}  // namespace

namespace nthost {

void registerDeviceMemory(uint64_t physicalBase, uint64_t length, DeviceMemory* handler)
{
    Space& s = space();
    std::unique_lock<std::shared_mutex> guard(s.lock);
    uint64_t offset;
    NT_ASSERT(length > 0 && handler);
    NT_ASSERT(!deviceAt(s, physicalBase, &offset) && !deviceAt(s, physicalBase + length - 1, &offset));
    auto next = s.devices.lower_bound(physicalBase);
    NT_ASSERT(next == s.devices.end() || next->first >= physicalBase + length);
    s.devices[physicalBase] = DeviceRange{length, handler};
}

void unregisterDeviceMemory(uint64_t physicalBase)
{
    Space& s = space();
    std::unique_lock<std::shared_mutex> guard(s.lock);
    s.devices.erase(physicalBase);
}

}  // namespace nthost

PVOID MmMapIoSpace(PHYSICAL_ADDRESS PhysicalAddress, SIZE_T NumberOfBytes, MEMORY_CACHING_TYPE)
{
    NT_ASSERT(KeGetCurrentIrql() <= DISPATCH_LEVEL);
    if (NumberOfBytes == 0)
        return nullptr;
    uint64_t pageOffset = uint64_t(PhysicalAddress.QuadPart) & (PAGE_SIZE - 1);
    size_t reserved = ROUND_TO_PAGES(NumberOfBytes + pageOffset);
    void* va = mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (va == MAP_FAILED)
        return nullptr;
    Space& s = space();
    std::unique_lock<std::shared_mutex> guard(s.lock);
    s.mappings[uintptr_t(va)] = Mapping{NumberOfBytes + pageOffset, reserved,
                                        uint64_t(PhysicalAddress.QuadPart) - pageOffset};
    return static_cast<PUCHAR>(va) + pageOffset;
}

VOID MmUnmapIoSpace(PVOID BaseAddress, SIZE_T NumberOfBytes)
{
    uintptr_t va = uintptr_t(BaseAddress) & ~uintptr_t(PAGE_SIZE - 1);
    Space& s = space();
    std::unique_lock<std::shared_mutex> guard(s.lock);
    auto it = s.mappings.find(va);
    NT_ASSERT(it != s.mappings.end());  // not a mapping of MmMapIoSpace
    munmap(reinterpret_cast<void*>(va), it->second.reserved);
    s.mappings.erase(it);
}

ULONG READ_REGISTER_ULONG(volatile ULONG* Register)
{
    uint32_t v;
    if (read32(Register, &v))
        return v;
    return *Register;
}

VOID WRITE_REGISTER_ULONG(volatile ULONG* Register, ULONG Value)
{
    if (!write32(Register, Value))
        *Register = Value;
}

// Narrow accesses reach the device as the 32-bit word that holds them: a
// read returns the lane, a write merges into the word read first.
USHORT READ_REGISTER_USHORT(volatile USHORT* Register)
{
    uint32_t v;
    if (!read32(Register, &v))
        return *Register;
    return USHORT(v >> (8 * (uintptr_t(Register) & 2)));
}

UCHAR READ_REGISTER_UCHAR(volatile UCHAR* Register)
{
    uint32_t v;
    if (!read32(Register, &v))
        return *Register;
    return UCHAR(v >> (8 * (uintptr_t(Register) & 3)));
}

VOID WRITE_REGISTER_USHORT(volatile USHORT* Register, USHORT Value)
{
    volatile ULONG* word = reinterpret_cast<volatile ULONG*>(uintptr_t(Register) & ~uintptr_t(3));
    uint32_t old;
    if (!read32(word, &old)) {
        *Register = Value;
        return;
    }
    unsigned shift = 8 * (uintptr_t(Register) & 2);
    write32(word, (old & ~(0xFFFFu << shift)) | (uint32_t(Value) << shift));
}

VOID WRITE_REGISTER_UCHAR(volatile UCHAR* Register, UCHAR Value)
{
    volatile ULONG* word = reinterpret_cast<volatile ULONG*>(uintptr_t(Register) & ~uintptr_t(3));
    uint32_t old;
    if (!read32(word, &old)) {
        *Register = Value;
        return;
    }
    unsigned shift = 8 * (uintptr_t(Register) & 3);
    write32(word, (old & ~(0xFFu << shift)) | (uint32_t(Value) << shift));
}

VOID READ_REGISTER_BUFFER_ULONG(volatile ULONG* Register, PULONG Buffer, ULONG Count)
{
    for (ULONG i = 0; i < Count; ++i)
        Buffer[i] = READ_REGISTER_ULONG(Register + i);
}

VOID WRITE_REGISTER_BUFFER_ULONG(volatile ULONG* Register, PULONG Buffer, ULONG Count)
{
    for (ULONG i = 0; i < Count; ++i)
        WRITE_REGISTER_ULONG(Register + i, Buffer[i]);
}
