// The fixed texts and values of the API's codes. Codes are taken as
// unsigned, so a negative one falls outside every table.
#include <iterator>

#include "quillane/conversions.h"

namespace Ostrel {
namespace {

// The position in each table is the code itself, so an entry inserted in the middle would shift
// the text of every later code.
const char* const kErrorMessages[] = {
    "Operation was successful",
    "Memory allocation failed",
    "Memory freeing failed",
    "One parameter has not been properly initialized",
    "IOCTL request failed",
    "One parameter is invalid",
    "Unable to open the device",
    "Unable to open the file",
    "Card handle is invalid",
    "No Ostrel cards were discovered",
    "Setting hardware latency failed",
};

const char* const kModelNames[] = {
    "Ostrel-LOOPBACK", "Ostrel-MADI", "Ostrel-K1", "Ostrel-K2", "Ostrel-K3", "Ostrel-K4", "Ostrel-K5",
};

// By OstrelCardSampleRateCode_.
const unsigned kSampleRates[] = {
    8000, 16000, 32000, 64000, 128000, 11025, 22050, 44100, 88200, 176400, 24000, 48000, 96000, 192000,
};

// The first four entries double as clock priority names, so their order serves two enumerations.
const char* const kSyncSourceNames[] = {
    "Wordclock input", "AES11 reference input", "Digital audio input",
    "Internal clock",  "Video reference input", "Inter-card bus",
};

const char* const kLockMessages[] = {"Locked", "Not Locked", "No signal"};

const char* const kIntercardStates[] = {"Master", "Slave"};

// By OstrelCardHwLatencyCode_.
const int kHwLatencies[] = {24, 32, 48, 64, 96, 128, 256, 512, 1024, 2048, 4096, 8192};

// Code 4 of a priority ("none") has no name, so only the first four source
// names serve as priority names.
constexpr unsigned kNamedPriorities = 4;
// Narrower than the name table: codes 4 and 5 have names, yet isSyncSourceCodeValid refuses them.
constexpr unsigned kCardSyncSources = 4;
// One more than the named priorities, because code 4 is a valid choice although it has no name.
constexpr unsigned kPriorityCodes = 5;
// Priority positions run from 0 to 2.
constexpr size_t kPriorityPositions = 3;

// N comes from the array, so the bound follows a table that grows. T is deduced from both the
// table and the fallback, which must therefore agree: 0u for the unsigned rates, 0 for the int
// latencies.
template <typename T, size_t N>
T pick(const T (&table)[N], int code, T otherwise)
{
    return unsigned(code) < N ? table[unsigned(code)] : otherwise;
}

}  // namespace

// The text is a string literal, so the caller must not free it.
const char* convertErrorCodeToMessage(OstrelErrorCode_ code)
{
    return pick(kErrorMessages, code, "Unknown error message");
}

const char* convertModelCodeToName(OstrelModelId_ code)
{
    return pick(kModelNames, code, "Unknown Ostrel Model");
}

// Codes do not follow the size of the rate: code 4 gives 128000, code 5 gives 11025 and code 7
// gives 44100. An unknown code gives 0, which is not a rate in the table.
unsigned convertSampleRateCodeToValue(OstrelCardSampleRateCode_ code)
{
    return pick(kSampleRates, code, 0u);
}

const char* convertSyncSourceCodeToName(OstrelSyncSourceCode_ code)
{
    return pick(kSyncSourceNames, code, "Unknown sync source");
}

const char* convertSyncSourceLockCodeToMessage(OstrelSyncSourceLockCode_ code)
{
    return pick(kLockMessages, code, "Unknown lock status");
}

const char* convertClockPriorityCodeToName(OstrelClockPriorityCode_ code)
{
    // Has its own bound instead of pick, which would accept code 4 and return "Video reference
    // input" for a priority that means none.
    return unsigned(code) < kNamedPriorities ? kSyncSourceNames[unsigned(code)] : "Unknown clock priority";
}

const char* convertIntercardSyncCodeToString(OstrelIntercardSyncCode_ code)
{
    return pick(kIntercardStates, code, "Unknown intercard status");
}

// Code 3 gives 64, for example; 0 marks an unknown code, as the table holds no such latency.
int convertHwLatencyCodeToValue(OstrelCardHwLatencyCode_ code)
{
    return pick(kHwLatencies, code, 0);
}

// Takes its limit from the table, so a code is valid exactly when convertSampleRateCodeToValue
// finds a rate for it.
bool isSampleRateCodeValid(OstrelCardSampleRateCode_ code) { return unsigned(code) < std::size(kSampleRates); }
bool isSyncSourceCodeValid(OstrelSyncSourceCode_ code) { return unsigned(code) < kCardSyncSources; }
bool isClockPriorityCodeValid(OstrelClockPriorityCode_ code) { return unsigned(code) < kPriorityCodes; }
bool isClockPriorityIndexValid(size_t index) { return index < kPriorityPositions; }
bool isIntercardSyncCodeValid(OstrelIntercardSyncCode_ code) { return unsigned(code) < std::size(kIntercardStates); }
bool isHwLatencyCodeValid(OstrelCardHwLatencyCode_ code) { return unsigned(code) < std::size(kHwLatencies); }

}  // namespace Ostrel
