// A card's clock: sources and their states, priorities, sampling rate and
// its lock, latency, sample-rate converter and inter-card sync.
#include "card_query.h"
#include "quillane/card.h"
#include "quillane/conversions.h"

namespace Ostrel {

using namespace Enum;
using detail::CommandReply;
using detail::query;

namespace {

// Reads and changes a card's clocking by requests on its handle, keeping no copy of what it reads.
// Sources 0 to 2 report their own frequency; source 3 is the internal clock, whose frequency is
// the sampling rate. getSamplingRate() therefore serves both getCardClockStates() and the latency
// in milliseconds. Rates and priorities are checked here before a request is sent, and the
// priority code for none is replaced on the way.
constexpr uint8_t kSourceCount = 4;       // sources a card has: 0 to 3
constexpr uint8_t kInternalClock = 3;
constexpr uint8_t kPriorityNone = 4;      // sent as the internal clock
constexpr uint8_t kPriorityInvalid = 5;   // refused by the driver
constexpr uint32_t kUnknownSource = 4;

bool isKnownRate(unsigned long hz)
{
    // Stops at the first invalid code, so the valid codes must run from 0 without a gap or later
    // rates would be refused.
    for (int code = 0; isSampleRateCodeValid(OstrelCardSampleRateCode_(code)); ++code)
        if (convertSampleRateCodeToValue(OstrelCardSampleRateCode_(code)) == hz)
            return true;
    return false;
}

}  // namespace

OstrelErrorCode_ Card::getCardClockStates(CardClockStates_* s) const
{
    if (!s)
        return InvalidParameter;
    CommandReply reply;
    // Two requests per source; the first failure returns at once and leaves the record partly
    // filled, so callers must not use it then.
    for (uint8_t i = 0; i < kSourceCount; ++i) {
        syncSource_& src = s->syncSource[i];
        src.name = convertSyncSourceCodeToName(OstrelSyncSourceCode_(i));
        if (query(handle_, ostrel::CmdGetSyncAvailable, reply, i) != Success)
            return IoctlFailed;
        src.available = reply.u8(8) != 0;
        // One reply holds both the lock flag, at byte 8, and the frequency, at byte 12.
        if (query(handle_, ostrel::CmdGetSyncLock, reply, i) != Success)
            return IoctlFailed;
        src.locked = reply.u8(8) != 0;
        src.frequency = reply.u32(12);
    }
    if (query(handle_, ostrel::CmdGetCurrentClock, reply) != Success)
        return IoctlFailed;
    uint32_t current = reply.u32(8);
    // Needs the loop above to have run: the index 0 to 2 picks a frequency it has just stored.
    if (current < kInternalClock) {
        s->currentClock = current;
        s->currentFrequency = s->syncSource[current].frequency;
    } else if (current == kInternalClock) {
        s->currentClock = current;
        // Starts at 0 because getSamplingRate() does not write the rate when only its lock request
        // fails.
        unsigned long rate = 0;
        bool locked = false;
        (void)getSamplingRate(&rate, &locked);  // a failure leaves the rate at 0
        s->currentFrequency = uint32_t(rate);
    } else {
        s->currentClock = kUnknownSource;
    }
    return Success;
}

OstrelErrorCode_ Card::getSamplingRate(unsigned long* rate, bool* locked) const
{
    if (!rate || !locked)
        return InvalidParameter;
    // Two replies, so that the rate survives the second request and the values read are stored
    // only when both have arrived.
    CommandReply current, lock;
    if (query(handle_, ostrel::CmdGetSamplingRate, current) != Success) {
        *rate = 0;
        return IoctlFailed;
    }
    if (query(handle_, ostrel::CmdGetLockedSamplingRate, lock) != Success) {
        *locked = false;
        return IoctlFailed;
    }
    *rate = current.u32(8);
    *locked = lock.u32(8) != 0;
    return Success;
}

OstrelErrorCode_ Card::lockSamplingRate(unsigned long hz)
{
    // Also makes the cast below lossless, since a rate that matched an unsigned value fits in 32
    // bits.
    if (!isKnownRate(hz))
        return InvalidParameter;
    return query(handle_, ostrel::CmdLockSamplingRate, uint32_t(hz));
}

OstrelErrorCode_ Card::unlockSamplingRate() { return query(handle_, ostrel::CmdUnlockSamplingRate); }

OstrelErrorCode_ Card::getClockPrioritiesCode(CardClockPriorities_* p) const
{
    return detail::queryInto(handle_, ostrel::CmdGetClockPriorities, p,
                             [](const CommandReply& r, CardClockPriorities_& out) {
                                 out.first = r.u8(8);
                                 out.second = r.u8(9);
                                 out.third = r.u8(10);
                             });
}

// "None" (4) in the second or third position means the internal clock. A
// fifth code (5) is let through as the card's own refusal, except after a
// second position of 5 where a real source must follow.
OstrelErrorCode_ Card::setClockPriorities(CardClockPriorities_ p)
{
    if (p.first >= kSourceCount || p.second > kPriorityInvalid || p.third > kPriorityInvalid)
        return InvalidParameter;
    // p is passed by value, so the caller's record keeps its 4. {0, 4, 4} goes out as 0, 3, 3.
    if (p.second == kPriorityNone)
        p.second = kInternalClock;
    if (p.third == kPriorityNone)
        p.third = kInternalClock;
    // Tested after the replacement, so a third 4 already counts as 3: {0, 5, 4} passes and {0, 5,
    // 1} is refused.
    if (p.second == kPriorityInvalid && p.third < kInternalClock)
        return InvalidClockPriorities;
    detail::CommandRequest request = detail::makeRequest(ostrel::CmdSetClockPriorities);
    // Copied as bytes, so first, second and third lie in that order in memory whatever the
    // machine's byte order.
    uint8_t codes[3] = {p.first, p.second, p.third};
    std::memcpy(&request.arg0, codes, sizeof codes);
    CommandReply reply;
    return detail::sendCommand(handle_, request, reply) ? Success : IoctlFailed;
}

// With a 64-bit size_t, 4294967296 would otherwise be cut to 0 and named as a real source.
const char* Card::getClockPriorityName(size_t code) const
{
    // Codes past the enumeration's range are unknown, not truncated.
    return convertClockPriorityCodeToName(code <= kPriorityInvalid ? OstrelClockPriorityCode_(code)
                                                                   : OstrelClockPriorityCode_(-1));
}

const char* Card::getSyncSourceName(OstrelSyncSourceCode_ code) const { return convertSyncSourceCodeToName(code); }

OstrelErrorCode_ Card::getHwLatency(unsigned long* samples) const
{
    return detail::queryValue(handle_, ostrel::CmdGetHwLatency, samples);
}

double Card::getHwLatencyPeriod() const
{
    unsigned long rate = 0, latency = 0;
    bool locked = false;
    // Evaluated left to right: a failed request ends the chain, and the rate test guards the
    // division.
    if (getSamplingRate(&rate, &locked) != Success || getHwLatency(&latency) != Success || rate == 0)
        return 0.0;
    // In floating point: 16 samples at 48 kHz are a third of a millisecond.
    return double(latency) * 1000.0 / double(rate);
}

OstrelErrorCode_ Card::setAsrc(bool on) { return query(handle_, ostrel::CmdSetAsrc, on ? 1u : 0u); }

OstrelErrorCode_ Card::getAsrc(bool* on) const
{
    return detail::queryInto(handle_, ostrel::CmdGetAsrc, on,
                             [](const CommandReply& r, bool& out) { out = r.u8(8) != 0; });
}

OstrelErrorCode_ Card::getIntercardSyncCode(OstrelIntercardSyncCode_* code) const
{
    // The reply carries nothing: an answered request means the master.
    return detail::queryInto(handle_, ostrel::CmdGetIntercardSync, code,
                             [](const CommandReply&, OstrelIntercardSyncCode_& out) { out = IntercardMaster; });
}

const char* Card::getIntercardSyncStatus() const
{
    OstrelIntercardSyncCode_ code;
    // code has no value after a failure, so the out-of-range -1 is converted instead.
    if (getIntercardSyncCode(&code) != Success)
        return convertIntercardSyncCodeToString(OstrelIntercardSyncCode_(-1));
    return convertIntercardSyncCodeToString(code);
}

OstrelErrorCode_ Card::setIntercardStatus(OstrelIntercardSyncCode_) { return Success; }

}  // namespace Ostrel
