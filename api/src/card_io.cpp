// A card's inputs and outputs: GPIO, level indicators, clip threshold.
#include <memory>
#include <new>

#include "card_query.h"
#include "levels.h"
#include "quillane/card.h"

namespace Ostrel {

using namespace Enum;
using detail::CommandReply;
using detail::query;

namespace {

// These values travel as the first argument of the GPIO state command and tell the driver which
// side the index refers to.
constexpr uint32_t kGpioKindInput = 1;
constexpr uint32_t kGpioKindOutput = 0;

// The index is checked here and the null output in queryInto, both before a command goes out. With
// an amount of 0 every index is refused.
OstrelErrorCode_ gpioState(HANDLE device, uint32_t kind, size_t index, size_t amount, bool* on)
{
    if (index >= amount)
        return InvalidParameter;
    // The state is the 32-bit field at offset 16 of the reply, and a nonzero value counts as on.
    return detail::queryInto(
        device, ostrel::CmdGetGpioState, on, [](const CommandReply& r, bool& out) { out = r.u32(16) != 0; }, kind,
        uint32_t(index));
}

}  // namespace

// Answered from the stored count without asking the driver.
OstrelErrorCode_ Card::getGpiAmount(size_t* amount) const
{
    if (!amount)
        return InvalidParameter;
    *amount = gpiAmount_;
    return Success;
}

OstrelErrorCode_ Card::getGpoAmount(size_t* amount) const
{
    if (!amount)
        return InvalidParameter;
    *amount = gpoAmount_;
    return Success;
}

OstrelErrorCode_ Card::getGpiStatus(size_t index, bool* on) const
{
    return gpioState(handle_, kGpioKindInput, index, gpiAmount_, on);
}

OstrelErrorCode_ Card::getGpoStatus(size_t index, bool* on) const
{
    return gpioState(handle_, kGpioKindOutput, index, gpoAmount_, on);
}

OstrelErrorCode_ Card::setGpoStatus(size_t index, bool on)
{
    // Checked at full size_t width, before the cast below could wrap a huge index into a small
    // one.
    if (index >= gpoAmount_)
        return InvalidParameter;
    return query(handle_, ostrel::CmdSetGpo, uint32_t(index), on ? 1u : 0u);
}

// Results reach `out` only after both commands have succeeded, so on an error the caller's records
// stay untouched.
OstrelErrorCode_ Card::getChannelsIndicators(unsigned long n, card_channel_indicators_* out) const
{
    if (!out)
        return InvalidParameter;
    // The driver's count is 32 bits wide; more channels than that cannot be
    // asked for (and could not be allocated).
    if (n > 0xFFFFFFFFul)
        return MemoryAllocationFailed;
    // The trailing parentheses zero the records, so one the driver leaves unfilled is converted
    // from zeros.
    std::unique_ptr<detail::IndicatorRecord[]> raw(new (std::nothrow) detail::IndicatorRecord[n]());
    if (!raw)
        return MemoryAllocationFailed;

    detail::CommandRequest request = detail::makeRequest(ostrel::CmdGetChannelIndicators, uint32_t(n));
    // The request carries the buffer's address as a number, so `raw` must stay alive until
    // sendCommand returns.
    request.arg2 = uint64_t(uintptr_t(raw.get()));
    CommandReply reply;
    if (!detail::sendCommand(handle_, request, reply))
        return IoctlFailed;
    uint32_t elapsed = reply.u32(8);

    float threshold = 0.0f;
    if (getClipThreshold(&threshold) != Success)
        return IoctlFailed;

    // With 8 inputs and 8 outputs, records 0 to 15 are converted with the flag true and records 16
    // onward with it false.
    size_t measuredBeforeGain = getGlobalInputAmount() + getGlobalOutputAmount();
    for (unsigned long i = 0; i < n; ++i)
        out[i] = detail::channelIndicators(raw[i], elapsed, threshold, i < measuredBeforeGain);
    return Success;
}

OstrelErrorCode_ Card::setClipThreshold(float dB)
{
    // Set by clipThresholdRegister, which also refuses a level by returning false; it is read only
    // after a true result.
    uint32_t value;
    if (!detail::clipThresholdRegister(dB, value))
        return InvalidParameter;
    return query(handle_, ostrel::CmdSetClipThreshold, value);
}

OstrelErrorCode_ Card::getClipThreshold(float* dB) const
{
    return detail::queryInto(handle_, ostrel::CmdGetClipThreshold, dB,
                             [](const CommandReply& r, float& out) { out = detail::clipThresholdDb(r.u32(8)); });
}

OstrelErrorCode_ Card::resetStartupConfig() { return query(handle_, ostrel::CmdResetStartupConfig); }

}  // namespace Ostrel
