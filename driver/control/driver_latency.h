// The processor probe behind the driver latency: older processors need
// larger DMA transfers.
#pragma once

#include <wdm.h>

BOOLEAN isOnOldCPU();
