// Event subscriptions and the event thread that polls the cards for them.
#include <chrono>
#include <system_error>

#include "ostrel_impl.h"

namespace Ostrel::detail {

using namespace Enum;

std::shared_ptr<EventSession> OstrelImpl::prepareSession() const
{
    auto session = std::make_shared<EventSession>();
    session->cards.resize(cards_.size());
    for (size_t j = 0; j < cards_.size(); ++j) {
        EventSession::CardState& s = session->cards[j];
        size_t gpis = 0, gpos = 0;
        cards_[j].getGpiAmount(&gpis);
        cards_[j].getGpoAmount(&gpos);
        s.lastGpi.assign(gpis, EventSession::kNeverSeen);
        s.lastGpo.assign(gpos, EventSession::kNeverSeen);
        s.indicators.resize(2 * (cards_[j].getGlobalInputAmount() + cards_[j].getGlobalOutputAmount()));
    }
    return session;
}

OstrelErrorCode_ OstrelImpl::subscribe(subProperties_ kind, subCallback_ callback)
{
    if (unsigned(kind) >= kEventKinds)
        return InvalidSubscription;
    // A null callback would count as a subscription that no unsubscription
    // can remove, keeping the thread alive for good.
    if (!callback)
        return InvalidParameter;
    std::unique_lock<std::mutex> lock(subscriptionLock_);
    if (subscriptionCount_.load() == 0) {
        std::shared_ptr<EventSession> session = prepareSession();
        for (auto& slot : callbacks_)
            slot = nullptr;
        callbacks_[kind] = callback;
        subscriptionCount_ = 1;
        try {
            eventThread_ = std::thread(&OstrelImpl::eventThread, this, session);
        } catch (const std::system_error&) {
            callbacks_[kind] = nullptr;
            subscriptionCount_ = 0;
            return EventThreadFailed;
        }
        session_ = std::move(session);
        return Subscribed;
    }
    if (callbacks_[kind].exchange(callback) != nullptr)
        return SubscriptionReplaced;
    ++subscriptionCount_;
    return Subscribed;
}

OstrelErrorCode_ OstrelImpl::unsubscibe(subProperties_ kind)
{
    if (unsigned(kind) >= kEventKinds)
        return Unsubscribed;
    std::unique_lock<std::mutex> lock(subscriptionLock_);
    subCallback_ previous = callbacks_[kind].exchange(nullptr);
    if (kind == ChannelIndicatorsReady)
        vumetersCountdown_ = 0;
    if (!previous)
        return Unsubscribed;
    if (--subscriptionCount_ == 0)
        stopEventThread(lock);
    return Unsubscribed;
}

// When the last subscription goes from inside a callback, the thread cannot
// join itself: it is told to stop and detached, and it ends on its own as
// soon as the callback returns, touching nothing of this object any more.
// The session it shares is freed with its last user.
void OstrelImpl::stopEventThread(std::unique_lock<std::mutex>& lock)
{
    for (auto& slot : callbacks_)
        slot = nullptr;
    subscriptionCount_ = 0;
    vumetersCountdown_ = 0;
    std::shared_ptr<EventSession> session = std::move(session_);
    std::thread thread = std::move(eventThread_);
    if (session)
        session->stop = true;
    lock.unlock();  // a callback that unsubscribes meanwhile must not wait for us
    if (!thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

void OstrelImpl::eventThread(OstrelImpl* self, std::shared_ptr<EventSession> session)
{
    while (!session->stop.load()) {
        if (!self->pollCycle(*session))
            return;
        uint32_t rate = self->eventPollingRate_.load();
        for (uint32_t slept = 0; slept < rate && !session->stop.load(); slept += kSleepStep)
            std::this_thread::sleep_for(std::chrono::milliseconds(kSleepStep));
    }
}

bool OstrelImpl::deliver(EventSession& session, unsigned kind, fetchReturn_ event)
{
    if (session.stop.load())
        return false;
    if (subCallback_ callback = callbacks_[kind].load())
        callback(event);
    return !session.stop.load();
}

bool OstrelImpl::pollGpio(EventSession& session, unsigned kind, size_t cardIndex, std::vector<uint8_t>& last,
                          OstrelErrorCode_ (Card::*readState)(size_t, bool*) const)
{
    const Card& card = cards_[cardIndex];
    for (size_t k = 0; k < last.size(); ++k) {
        bool on = false;
        if ((card.*readState)(k, &on) != Success)
            return true;  // the rest of this card's GPIO part is skipped
        if (uint8_t(on) != last[k]) {
            last[k] = on;
            if (!deliver(session, kind, {k, uint64_t(on), cardIndex}))
                return false;
        }
    }
    return true;
}

bool OstrelImpl::pollCycle(EventSession& session)
{
    for (size_t j = 0; j < session.cards.size(); ++j) {
        const Card& card = cards_[j];
        EventSession::CardState& state = session.cards[j];

        if (callbacks_[GpiStateChanged].load() &&
            !pollGpio(session, GpiStateChanged, j, state.lastGpi, &Card::getGpiStatus))
            return false;
        if (callbacks_[GpoStateChanged].load() &&
            !pollGpio(session, GpoStateChanged, j, state.lastGpo, &Card::getGpoStatus))
            return false;
        if (callbacks_[ClockSourceChanged].load()) {
            CardClockStates_ clocks{};
            if (card.getCardClockStates(&clocks) != Success)
                return true;  // the rest of this cycle is skipped
            if (clocks.currentClock != state.lastClockSource) {
                state.lastClockSource = clocks.currentClock;
                if (!deliver(session, ClockSourceChanged, {clocks.currentClock, 0, j}))
                    return false;
            }
        }
        if (callbacks_[ClockFrequencyChanged].load()) {
            // Read again: the frequency step has its own read of the states.
            CardClockStates_ clocks{};
            if (card.getCardClockStates(&clocks) != Success)
                return true;
            if (clocks.currentFrequency != state.lastFrequency) {
                state.lastFrequency = clocks.currentFrequency;
                if (!deliver(session, ClockFrequencyChanged, {clocks.currentFrequency, 0, j}))
                    return false;
            }
        }
        if (callbacks_[ChannelIndicatorsReady].load()) {
            uint32_t countdown = vumetersCountdown_.load();
            if (countdown == 0) {
                (void)card.getChannelsIndicators(state.indicators.size(), state.indicators.data());
                fetchReturn_ event{state.indicators.size(), uint64_t(uintptr_t(state.indicators.data())), j};
                // The countdown moves on before the callback, which may
                // unsubscribe (and so reset it) or stop the thread.
                vumetersCountdown_ = (countdown + 1) % vumetersPollingRate_.load();
                if (!deliver(session, ChannelIndicatorsReady, event))
                    return false;
            } else {
                vumetersCountdown_ = (countdown + 1) % vumetersPollingRate_.load();
            }
        }
    }
    return true;
}

}  // namespace Ostrel::detail
