// Names, messages and values of the API's codes, and their validity tests.
// Every function takes its code as unsigned, so a negative code is out of
// range. Returned texts are static and live as long as the process.
#pragma once

#include <cstddef>

#include "quillane/enums.h"
#include "quillane/export.h"

namespace Ostrel {

QUILLANE_API const char* convertErrorCodeToMessage(OstrelErrorCode_ code);
QUILLANE_API const char* convertModelCodeToName(OstrelModelId_ code);
QUILLANE_API unsigned convertSampleRateCodeToValue(OstrelCardSampleRateCode_ code);
QUILLANE_API const char* convertSyncSourceCodeToName(OstrelSyncSourceCode_ code);
QUILLANE_API const char* convertSyncSourceLockCodeToMessage(OstrelSyncSourceLockCode_ code);
QUILLANE_API const char* convertClockPriorityCodeToName(OstrelClockPriorityCode_ code);
QUILLANE_API const char* convertIntercardSyncCodeToString(OstrelIntercardSyncCode_ code);
QUILLANE_API int convertHwLatencyCodeToValue(OstrelCardHwLatencyCode_ code);

QUILLANE_API bool isSampleRateCodeValid(OstrelCardSampleRateCode_ code);
QUILLANE_API bool isSyncSourceCodeValid(OstrelSyncSourceCode_ code);
QUILLANE_API bool isClockPriorityCodeValid(OstrelClockPriorityCode_ code);
QUILLANE_API bool isClockPriorityIndexValid(size_t index);
QUILLANE_API bool isIntercardSyncCodeValid(OstrelIntercardSyncCode_ code);
QUILLANE_API bool isHwLatencyCodeValid(OstrelCardHwLatencyCode_ code);

}  // namespace Ostrel
