// The host's side of DMA: the bus-address map that a simulated bus master
// uses to reach host memory, the record of cache flushes, and adapter faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "wdm.h"

namespace nthost::dma {

// Copies between host memory and a logical (bus) address inside one common
// buffer. False, and nothing copied, when the range is not entirely inside
// one live common buffer (a guest error for the device to report).
bool read(uint64_t logicalAddress, void* destination, size_t length);
bool write(uint64_t logicalAddress, const void* source, size_t length);
// Host pointer for [logicalAddress, logicalAddress + length), or null. Valid
// until the buffer is freed.
void* translate(uint64_t logicalAddress, size_t length);

size_t liveCommonBuffers();
size_t liveAdapters();

struct Flush {
    PMDL mdl;
    bool readOperation;
    bool dmaOperation;
};
// The latest kFlushRecord flushes, oldest first.
constexpr size_t kFlushRecord = 4096;
std::vector<Flush> flushes();
void clearFlushes();

// Caps the map registers IoGetDmaAdapter grants (0 = no cap).
void setMapRegisterLimit(uint32_t limit);
// Makes IoGetDmaAdapter fail (null) until cleared.
void failAdapter(bool fail);
// Makes the next n AllocateCommonBuffer calls fail.
void failCommonBuffers(unsigned n);

}  // namespace nthost::dma
