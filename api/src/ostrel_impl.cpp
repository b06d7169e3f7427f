// The system object's card list and polling rates.
#include "ostrel_impl.h"

#include <stdexcept>

namespace Ostrel::detail {

using namespace Enum;

OstrelImpl::OstrelImpl() { update(); }

OstrelImpl::OstrelImpl(std::vector<Card> cards) : cards_(std::move(cards)) {}

// The session is stopped before the members go away, since destroying a std::thread that is still
// joinable terminates the program.
OstrelImpl::~OstrelImpl()
{
    std::unique_lock<std::mutex> lock(subscriptionLock_);
    stopEventThread(lock);
}

Card& OstrelImpl::operator[](size_t index)
{
    // An index equal to the size is refused too, so an empty list throws even for 0.
    if (index >= cards_.size())
        throw std::out_of_range("Ostrel: no card at this index");
    return cards_[index];
}

// Shares the bounds check of the other overload, which changes nothing itself, so casting const
// away is harmless here.
const Card& OstrelImpl::operator[](size_t index) const { return const_cast<OstrelImpl&>(*this)[index]; }

size_t OstrelImpl::getAmount() const { return cards_.size(); }

bool OstrelImpl::isCardIndexValid(size_t index) const { return index < cards_.size(); }

OstrelErrorCode_ OstrelImpl::setEventPollingRate(unsigned long ms)
{
    // Both limits are allowed values. The comparison is made before narrowing to 32 bits, so a
    // huge value cannot wrap into the range.
    if (ms < kMinEventPollingRate || ms > kMaxEventPollingRate)
        return InvalidEventPollingRate;
    eventPollingRate_ = uint32_t(ms);
    // Success has its own code here; a caller that compares with Success would take it for a
    // failure.
    return EventPollingRateSet;
}

OstrelErrorCode_ OstrelImpl::getEventPollingRate(unsigned long* ms) const
{
    if (!ms)
        return InvalidParameter;
    *ms = eventPollingRate_;
    return Success;
}

OstrelErrorCode_ OstrelImpl::setVumetersPollingRate(unsigned long periods)
{
    // The count is kept in 32 bits; a larger one is as out of range as 0.
    if (periods == 0 || periods > 0xFFFFFFFFul)
        return InvalidVumetersPollingRate;
    vumetersPollingRate_ = uint32_t(periods);
    return Success;
}

OstrelErrorCode_ OstrelImpl::getVumetersPollingRate(unsigned long* periods) const
{
    if (!periods)
        return InvalidParameter;
    *periods = vumetersPollingRate_;
    return Success;
}

}  // namespace Ostrel::detail
