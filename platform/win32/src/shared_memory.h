// The machine's mappings in this process: a pin's audio buffer is a memfd
// the machine passes during the request that allocates it (MapRequest);
// the layer maps it shared, read-write, and answers the address, which the
// driver writes in KSRTAUDIO_BUFFER. The machine unmaps it (UnmapRequest)
// when the buffer is freed or the pin closes; only a mapping made here is
// unmapped. A process that ends takes its mappings with it.
#pragma once

#include <cstdint>
#include <vector>

#include "machinelink/messages.h"

namespace win32 {

// Answers one MapRequest or UnmapRequest of the machine (passedFd: the
// descriptor that came with it, taken); false when it does not parse.
bool serveMapping(int fd, const machinelink::Header& h, const std::vector<uint8_t>& payload, int passedFd);
bool isMappingRequest(machinelink::Type type);

}  // namespace win32
