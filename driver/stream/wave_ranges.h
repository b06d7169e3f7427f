// The driver-wide data ranges of the WaveRT filters: index 0 serves the
// one-channel endpoints, index 1 the two-channel ones. Every miniport's
// Init writes its card's frequency bounds into the range it uses, so with
// cards of different rate bounds the last initialised filter's apply to
// all (one set for the driver, as the filters of all cards share it).
#pragma once

#include <portcls.h>

extern KSDATARANGE_AUDIO gWaveDataRanges[2];
