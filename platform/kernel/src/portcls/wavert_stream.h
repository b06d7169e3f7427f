// The WaveRT port's stream object (IPortWaveRTStream): the pages of the
// audio buffer, each allocation a memfd so that the host can hand the same
// pages to the program that opened the pin.
#pragma once

#include <mutex>
#include <vector>

#include "nthost/portcls.h"
#include "ports_internal.h"

namespace ntk {

class PortWaveRTStream : public IPortWaveRTStream, public CUnknown {
public:
    PortWaveRTStream() : CUnknown(nullptr) {}
    ~PortWaveRTStream() override;
    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    PMDL AllocatePagesForMdl(PHYSICAL_ADDRESS HighAddress, SIZE_T TotalBytes) override;
    PMDL AllocateContiguousPagesForMdl(PHYSICAL_ADDRESS LowAddress, PHYSICAL_ADDRESS HighAddress,
                                       SIZE_T TotalBytes) override;
    PVOID MapAllocatedPages(PMDL MemoryDescriptorList, MEMORY_CACHING_TYPE CacheType) override;
    VOID UnmapAllocatedPages(PVOID BaseAddress, PMDL MemoryDescriptorList) override;
    PHYSICAL_ADDRESS GetPhysicalPageAddress(PMDL MemoryDescriptorList, ULONG Index) override;
    ULONG GetPhysicalPagesCount(PMDL MemoryDescriptorList) override;
    VOID FreePagesFromMdl(PMDL MemoryDescriptorList) override;

    // The pages of an MDL this stream allocated.
    bool pagesOf(PMDL mdl, nthost::portcls::SharedPages* pages);
    size_t liveAllocations();

private:
    struct Pages;
    Pages* find(PMDL mdl);
    std::mutex lock_;
    std::vector<Pages*> pages_;
};

}  // namespace ntk
