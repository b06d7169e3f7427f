// The pool tags of the whole driver, one per kind of allocation, so that the
// platform's pool tools tell the driver's blocks apart.
#pragma once

#include <wdm.h>

// Driver-wide objects: the card factory, the 64-channel card object, the
// handler of command 40.
constexpr ULONG kPoolTagDriver = PoolTag("OSDR");
// What the factory allocates with its parameters: the K1 card object, the
// command handlers, the card options, copies of the registry path.
constexpr ULONG kPoolTagFactory = PoolTag("OSFY");
// The wave miniports, their descriptor tables and notification entries.
constexpr ULONG kPoolTagWave = PoolTag("OSVW");
// The topology miniports.
constexpr ULONG kPoolTagTopology = PoolTag("OSTP");
// The WaveRT streams.
constexpr ULONG kPoolTagStream = PoolTag("OSST");
// The placeholder card of a device started without resources.
constexpr ULONG kPoolTagVirtualCard = PoolTag("PVRD");
