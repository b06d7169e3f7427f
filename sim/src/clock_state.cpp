#include "clock_state.h"

#include "rates.h"
#include "sim/registers.h"

namespace sim {

ClockState::ClockState() { resetConfig(); }

void ClockState::resetConfig()
{
    written_ = reg::kClkConfigReset;
    internalRate_ = *rateOfCode(reg::kClkConfigReset & reg::kClkRequestedMask);
    reselect();
    changed_ = false;
}

uint32_t ClockState::clockConfig() const
{
    uint32_t currentCode = rateCodeOf(rateHz_).value_or(0);
    return written_ | (currentCode << reg::kClkCurrentShift) | (uint32_t(active_) << reg::kClkSourceShift) |
           (changed_ ? reg::kClkChanged : 0);
}

void ClockState::writeClockConfig(uint32_t value)
{
    written_ = value & reg::kClkStoredBits;
    // A code that names no rate leaves the internal clock where it was.
    if (auto hz = rateOfCode(value & reg::kClkRequestedMask))
        internalRate_ = *hz;
    // The flag is cleared by writing 0 to it, kept by writing 1.
    if (!(value & reg::kClkChanged))
        changed_ = false;
    reselect();
}

uint32_t ClockState::syncStatus(unsigned input) const
{
    if (overrides_[input])
        return *overrides_[input];
    const SyncSignal& s = signals_[input];
    if (!s.present)
        return 0;
    auto code = frequencyCodeOf(s.rateHz);
    // A present signal at a rate the receiver cannot measure reads code 3
    // ("unknown frequency") and is not locked.
    return reg::kSyncPresent | (code ? reg::kSyncLocked | *code : reg::kSyncUnknownFrequency);
}

void ClockState::setControl(uint32_t value)
{
    control_ = value;
    reselect();
}

void ClockState::setPriorities(uint32_t value)
{
    priorities_ = value;
    reselect();
}

void ClockState::setSyncInput(unsigned input, const SyncSignal& signal)
{
    signals_[input] = signal;
    reselect();
}

void ClockState::overrideSyncStatus(unsigned input, std::optional<uint32_t> raw)
{
    overrides_[input] = raw;
    reselect();
}

// An input can clock the card when it is locked to a signal of a known rate.
bool ClockState::usable(unsigned input) const
{
    uint32_t status = syncStatus(input);
    return (status & reg::kSyncPresent) && (status & reg::kSyncLocked) &&
           rateOfFrequencyCode(status & reg::kSyncFrequencyBits);
}

void ClockState::reselect()
{
    unsigned source = kInternalClock;
    if (control_ & reg::kMcuAutoSelect) {
        for (unsigned p = 0; p < 3; ++p) {
            unsigned code = (priorities_ >> (reg::kPriorityFieldBits * p)) & ((1u << reg::kPriorityFieldBits) - 1);
            if (code == kInternalClock)
                break;
            if (code < kInternalClock && usable(code)) {
                source = code;
                break;
            }
            // codes above 3 name no source of this card: skipped
        }
    }
    uint32_t rate = source == kInternalClock ? internalRate_ : *rateOfFrequencyCode(syncStatus(source) & reg::kSyncFrequencyBits);
    if (source != active_ || rate != rateHz_)
        changed_ = true;
    active_ = source;
    rateHz_ = rate;
}

}  // namespace sim
