// CommonBuffer: one DMA common buffer of the card (descriptor rings,
// completion records, audio buffers). An empty record has rawVa null.
#pragma once

#include <wdm.h>

struct CommonBuffer {
    PMDL mdl;             // may be null
    ULONG requestedSize;
    PVOID va;             // aligned
    PHYSICAL_ADDRESS pa;  // aligned logical address
    ULONG size;           // allocated: requested size plus alignment slack
    PHYSICAL_ADDRESS rawPa;
    PVOID rawVa;
};

inline bool commonBufferHoldsMemory(const CommonBuffer& buffer) { return buffer.rawVa != nullptr; }
