// Audio buffer pages of WaveRT streams: memfd-backed, mapped on request.
#include "wavert_stream.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace ntk {

namespace {

// Every live allocation of every stream, for sharedPagesOf.
struct Registry {
    // Lock order is this one first, then a stream's lock_, as sharedPagesOf does. Code holding
    // lock_ must not take this lock.
    std::mutex lock;
    std::vector<PortWaveRTStream*> streams;
};
Registry& registry()
{
    // The registry is never deleted, so a stream destroyed late in process exit can still remove
    // itself.
    static auto* r = new Registry;
    return *r;
}

const ULONG kPagesTag = PoolTag("PcPg");
ULONG64 nextPhysical = 0x200000000ull;  // synthetic page addresses, above 8 GiB

}  // namespace

// One allocation: the descriptor the miniport sees, the memfd behind it and its mapping, if there
// is one. The record owns the fd and the mapping.
struct PortWaveRTStream::Pages : PoolObject {
    MDL mdl;  // first: the PMDL handed out is this record's
    int fd = -1;
    // Rounded up to whole pages, while the MDL's ByteCount keeps the size asked for.
    size_t length = 0;
    PVOID mapping = nullptr;
    ULONG64 physical = 0;
};

PortWaveRTStream::~PortWaveRTStream()
{
    {
        // The stream leaves the registry first, so sharedPagesOf cannot reach it while its pages
        // go.
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        std::erase(r.streams, this);
    }
    // Pages a miniport did not free go with the stream.
    for (Pages* p : pages_) {
        if (p->mapping)
            munmap(p->mapping, p->length);
        close(p->fd);
        delete p;
    }
}

NTSTATUS PortWaveRTStream::NonDelegatingQueryInterface(REFIID iid, PVOID* object)
{
    if (iid == IID_IPortWaveRTStream) {
        *object = static_cast<IPortWaveRTStream*>(this);
        AddRef();
        return STATUS_SUCCESS;
    }
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

PMDL PortWaveRTStream::AllocatePagesForMdl(PHYSICAL_ADDRESS HighAddress, SIZE_T TotalBytes)
{
    PHYSICAL_ADDRESS low;
    low.QuadPart = 0;
    return AllocateContiguousPagesForMdl(low, HighAddress, TotalBytes);
}

// The address bounds do not constrain host memory; the stream's buffer is
// never reached by the device's DMA engine.
PMDL PortWaveRTStream::AllocateContiguousPagesForMdl(PHYSICAL_ADDRESS, PHYSICAL_ADDRESS, SIZE_T TotalBytes)
{
    if (TotalBytes == 0 || TotalBytes > nthost::portcls::kMaxAudioBufferBytes)
        return nullptr;
    auto* p = new (NonPagedPoolNx, kPagesTag) Pages;
    if (!p)
        return nullptr;
    p->length = ROUND_TO_PAGES(TotalBytes);
    p->fd = memfd_create("ostrel-audio-buffer", MFD_CLOEXEC);
    // A new memfd is empty; ftruncate gives it its length, and the pages read as zero until
    // written.
    if (p->fd < 0 || ftruncate(p->fd, off_t(p->length)) != 0) {
        if (p->fd >= 0)
            close(p->fd);
        delete p;
        return nullptr;
    }
    p->mdl = {};
    p->mdl.Size = sizeof(MDL);
    p->mdl.ByteCount = ULONG(TotalBytes);
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The counter is shared by all streams but lock_ belongs to one, hence the atomic add. The
        // extra page leaves a gap between allocations: with 4 KiB pages, 5000 bytes take 0x2000 at
        // 0x200000000 and the next allocation starts at 0x200003000.
        p->physical = __atomic_fetch_add(&nextPhysical, p->length + PAGE_SIZE, __ATOMIC_SEQ_CST);
        pages_.push_back(p);
    }
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // A stream is listed once, at its first allocation, however many follow. lock_ has been
    // released by now, which keeps the lock order.
    if (std::find(r.streams.begin(), r.streams.end(), this) == r.streams.end())
        r.streams.push_back(this);
    return &p->mdl;
}

// The caller must hold lock_. Only addresses are compared, so a null or foreign MDL is never read
// and simply finds nothing.
PortWaveRTStream::Pages* PortWaveRTStream::find(PMDL mdl)
{
    for (Pages* p : pages_)
        if (&p->mdl == mdl)
            return p;
    return nullptr;
}

PVOID PortWaveRTStream::MapAllocatedPages(PMDL mdl, MEMORY_CACHING_TYPE)
{
    std::lock_guard<std::mutex> guard(lock_);
    Pages* p = find(mdl);
    if (!p)
        return nullptr;
    // An allocation has at most one mapping here, and repeated calls return the same address. They
    // are not counted, so one unmap ends it for all.
    if (!p->mapping) {
        void* a = mmap(nullptr, p->length, PROT_READ | PROT_WRITE, MAP_SHARED, p->fd, 0);
        if (a == MAP_FAILED)
            return nullptr;
        p->mapping = a;
        p->mdl.MappedSystemVa = a;
        p->mdl.StartVa = a;
    }
    return p->mapping;
}

VOID PortWaveRTStream::UnmapAllocatedPages(PVOID BaseAddress, PMDL mdl)
{
    std::lock_guard<std::mutex> guard(lock_);
    Pages* p = find(mdl);
    // An address that is not this allocation's current mapping is ignored, so a second unmap does
    // nothing.
    if (!p || !p->mapping || p->mapping != BaseAddress)
        return;
    munmap(p->mapping, p->length);
    p->mapping = nullptr;
    p->mdl.MappedSystemVa = nullptr;
}

PHYSICAL_ADDRESS PortWaveRTStream::GetPhysicalPageAddress(PMDL mdl, ULONG Index)
{
    PHYSICAL_ADDRESS a;
    a.QuadPart = 0;
    std::lock_guard<std::mutex> guard(lock_);
    Pages* p = find(mdl);
    // For 8192 bytes in 4 KiB pages, index 1 gives physical + 4096, and index 2 is out of range
    // and gives 0.
    if (p && Index < p->length / PAGE_SIZE)
        a.QuadPart = LONGLONG(p->physical + ULONG64(Index) * PAGE_SIZE);
    return a;
}

ULONG PortWaveRTStream::GetPhysicalPagesCount(PMDL mdl)
{
    std::lock_guard<std::mutex> guard(lock_);
    Pages* p = find(mdl);
    return p ? ULONG(p->length / PAGE_SIZE) : 0;
}

VOID PortWaveRTStream::FreePagesFromMdl(PMDL mdl)
{
    Pages* p = nullptr;
    {
        // Once the record is off the list no other call can find it, so the unmapping and closing
        // need no lock.
        std::lock_guard<std::mutex> guard(lock_);
        p = find(mdl);
        if (p)
            std::erase(pages_, p);
    }
    if (!p)
        return;
    if (p->mapping)
        munmap(p->mapping, p->length);
    close(p->fd);
    delete p;
}

// The fd and address are lent, not duplicated, and hold good only until the pages are freed. The
// address is null while the pages are unmapped, which WaveRTPin::buffer tests for.
bool PortWaveRTStream::pagesOf(PMDL mdl, nthost::portcls::SharedPages* pages)
{
    std::lock_guard<std::mutex> guard(lock_);
    Pages* p = find(mdl);
    if (!p)
        return false;
    *pages = {p->fd, p->length, p->mapping};
    return true;
}

size_t PortWaveRTStream::liveAllocations()
{
    std::lock_guard<std::mutex> guard(lock_);
    return pages_.size();
}

}  // namespace ntk

namespace nthost::portcls {

bool sharedPagesOf(PMDL mdl, SharedPages* pages)
{
    auto& r = ntk::registry();
    // Held for the whole search: a stream being destroyed waits for this lock in its destructor,
    // so each stream visited still has its list and lock.
    std::lock_guard<std::mutex> guard(r.lock);
    for (auto* s : r.streams)
        if (s->pagesOf(mdl, pages))
            return true;
    return false;
}

}  // namespace nthost::portcls
