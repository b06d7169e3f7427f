// The multimedia class scheduler's thread characteristics: a thread that
// moves audio on a short period registers with a task ("Pro Audio",
// "Audio", ...) and is scheduled ahead of the ordinary threads.
#pragma once

#include "windows.h"

typedef enum _AVRT_PRIORITY {
    AVRT_PRIORITY_VERYLOW = -2,
    AVRT_PRIORITY_LOW = -1,
    AVRT_PRIORITY_NORMAL = 0,
    AVRT_PRIORITY_HIGH = 1,
    AVRT_PRIORITY_CRITICAL = 2
} AVRT_PRIORITY,
    *PAVRT_PRIORITY;

HANDLE AvSetMmThreadCharacteristicsA(LPCSTR TaskName, LPDWORD TaskIndex);
HANDLE AvSetMmThreadCharacteristicsW(LPCWSTR TaskName, LPDWORD TaskIndex);
BOOL AvRevertMmThreadCharacteristics(HANDLE AvrtHandle);
BOOL AvSetMmThreadPriority(HANDLE AvrtHandle, AVRT_PRIORITY Priority);
