// A WaveRT pin: one per pin handle, holding the miniport's stream, the
// port stream with the buffer's pages, the state and the registered
// notification events.
#pragma once

#include "ks_filter.h"

namespace ntk {

// Creates the pin's streams (port stream, miniport NewStream); on success
// the pin owns `format` (pool memory) and holds the filter.
NTSTATUS newWaveRTPin(KsFilter* filter, IMiniport* miniport, const PCFILTER_DESCRIPTOR* d, ULONG pinId,
                      PKSDATAFORMAT format, KsObject** pin);

}  // namespace ntk
