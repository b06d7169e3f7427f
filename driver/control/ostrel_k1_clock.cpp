// OstrelK1Card: the clock configuration register, sync inputs and rates.
#include "ostrel_k1_card.h"

using namespace k1;

namespace {

// The base indexes 5, 6 and 7 are 32000, 44100 and 48000, and the multiplier index doubles the
// rate per step: 96000 is 8 x 1 + 7 = 15, 128000 is 8 x 2 + 5 = 21.
struct RateEntry {
    ULONG rate;
    ULONG code;  // 8 x multiplier index + base index
};

// Setting, reading back and the support check all go by this table, so a rate added here is
// accepted by all three.
const RateEntry kRates[] = {
    {8000, 0},   {11025, 1},  {16000, 2},  {22050, 3},   {24000, 4},   {32000, 5},   {44100, 6},
    {48000, 7},  {64000, 13}, {88200, 14}, {96000, 15},  {128000, 21}, {176400, 22}, {192000, 23},
};

// Exact matches only; null for any other rate.
const RateEntry* rateEntry(ULONG rate)
{
    for (const RateEntry& e : kRates)
        if (e.rate == rate)
            return &e;
    return nullptr;
}

// Frequencies measured on a sync input, by code; 3, 7 and 11 read as 0 and
// codes above 11 are invalid.
const ULONG kMeasuredFrequencies[12] = {32000, 44100, 48000, 0, 64000, 88200, 96000, 0, 128000, 176400, 192000, 0};

constexpr ULONG kRateCodeMask = 0x1F;
constexpr ULONG kSignalPresent = 1u << 8;
constexpr ULONG kLocked = 1u << 4;
// Indexes 0-2 each have a sync status register; this one has none and is answered without reading
// one.
constexpr ULONG kInternalSource = 3;

}  // namespace

NTSTATUS OstrelK1Card::setSamplingRate(ULONG rate)
{
    const RateEntry* entry = rateEntry(rate);
    if (!entry) {
        DbgPrint("%s() : %d : invalid sampling rate", "OstrelK1Card::setSamplingRate", rate);
        return STATUS_INVALID_PARAMETER;
    }
    return setClockConfig(entry->code);
}

NTSTATUS OstrelK1Card::setClockConfig(ULONG rateCode)
{
    const ULONG previous = control_.read(kClockConfig);
    // Replaces bits 0-4, clears bit 31 and keeps the rest, including the clock source in bits
    // 21-23: 0x00600007 with code 15 becomes 0x0060000F.
    control_.write(kClockConfig, (rateCode & kRateCodeMask) | (previous & 0x7FFFFFE0));
    // Read back, so that a write the card did not take is reported as a failure.
    const ULONG current = control_.read(kClockConfig) & kRateCodeMask;
    if (current != rateCode) {
        DbgPrint("%p::%s() : Clock config register can't be updated !! Current: 0x%08x, expected: 0x%08x", this,
                 "OstrelK1Card::setClockConfig", current, rateCode);
        return STATUS_UNSUCCESSFUL;
    }
    return STATUS_SUCCESS;
}

// Decodes bits 16-20, not bits 0-4 that setClockConfig writes and checks. A code missing from the
// table gives 0.
ULONG OstrelK1Card::samplingRate()
{
    const ULONG code = (control_.read(kClockConfig) >> 16) & kRateCodeMask;
    for (const RateEntry& e : kRates)
        if (e.code == code)
            return e.rate;
    return 0;
}

BOOLEAN OstrelK1Card::isSamplingRateSupported(ULONG rate) { return rateEntry(rate) != nullptr; }

NTSTATUS OstrelK1Card::clockSource(PULONG source)
{
    *source = (control_.read(kClockConfig) >> 21) & 7;
    return STATUS_SUCCESS;
}

NTSTATUS OstrelK1Card::syncSignalPresent(ULONG index, PUCHAR present)
{
    if (index > kInternalSource)
        return STATUS_INVALID_PARAMETER;
    if (index == kInternalSource)
        *present = 1;
    else
        *present = (control_.read(kSyncStatus + 4 * index) & kSignalPresent) ? 1 : 0;
    return STATUS_SUCCESS;
}

// The frequency stays 0 without a lock. With one, status 0x116 has bit 4 set and code 6, so 96000.
NTSTATUS OstrelK1Card::syncSourceLock(ULONG index, SyncSourceLockState* state)
{
    if (index > kInternalSource)
        return STATUS_INVALID_PARAMETER;
    if (index == kInternalSource) {
        state->locked = 1;
        state->frequency = samplingRate();
        return STATUS_SUCCESS;
    }
    const ULONG status = control_.read(kSyncStatus + 4 * index);
    state->locked = (status & kLocked) ? 1 : 0;
    state->frequency = 0;
    if (state->locked) {
        const ULONG code = status & 0xF;
        // Codes 12-15 lie past the table; the call then fails with locked already 1 and frequency
        // 0.
        if (code >= ARRAYSIZE(kMeasuredFrequencies))
            return STATUS_UNSUCCESSFUL;
        state->frequency = kMeasuredFrequencies[code];
    }
    return STATUS_SUCCESS;
}
