// The system object: the card list, the event subscriptions and the
// event thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "event_session.h"
#include "quillane/system.h"

namespace Ostrel::detail {

class OstrelImpl final : public ISystem {
public:
    static constexpr unsigned kEventKinds = 5;
    static constexpr uint32_t kDefaultEventPollingRate = 10;  // ms
    static constexpr uint32_t kDefaultVumetersPollingRate = 10;
    static constexpr uint32_t kMinEventPollingRate = 10;
    static constexpr uint32_t kMaxEventPollingRate = 5000;
    static constexpr uint32_t kSleepStep = 10;  // ms

    OstrelImpl();
    // A system object over cards opened elsewhere (tests); no discovery.
    explicit OstrelImpl(std::vector<Card> cards);
    ~OstrelImpl() override;

    Card& operator[](size_t index) override;
    const Card& operator[](size_t index) const override;
    void update() override;
    size_t getAmount() const override;
    bool isCardIndexValid(size_t index) const override;

    OstrelErrorCode_ subscribe(subProperties_ kind, subCallback_ callback) override;
    OstrelErrorCode_ unsubscibe(subProperties_ kind) override;
    OstrelErrorCode_ setEventPollingRate(unsigned long ms) override;
    OstrelErrorCode_ getEventPollingRate(unsigned long* ms) const override;
    OstrelErrorCode_ setVumetersPollingRate(unsigned long periods) override;
    OstrelErrorCode_ getVumetersPollingRate(unsigned long* periods) const override;

    // True while an event thread runs (for tests).
    bool eventThreadRunning() const { return subscriptionCount_.load() > 0; }

private:
    std::shared_ptr<EventSession> prepareSession() const;
    // Ends the running session, if any: joins its thread, or lets it end by
    // itself when called from inside one of its callbacks.
    void stopEventThread(std::unique_lock<std::mutex>& lock);
    static void eventThread(OstrelImpl* self, std::shared_ptr<EventSession> session);
    // One polling cycle; false when the session was stopped meanwhile, after
    // which nothing of this object may be touched.
    bool pollCycle(EventSession& session);
    // The GPI or GPO part of one card's visit: reports each state that
    // differs from the last one; false when the session was stopped.
    bool pollGpio(EventSession& session, unsigned kind, size_t cardIndex, std::vector<uint8_t>& last,
                  OstrelErrorCode_ (Card::*readState)(size_t, bool*) const);
    bool deliver(EventSession& session, unsigned kind, fetchReturn_ event);

    std::atomic<subCallback_> callbacks_[kEventKinds] = {};
    std::vector<Card> cards_;
    std::atomic<int32_t> subscriptionCount_{0};
    std::atomic<uint32_t> eventPollingRate_{kDefaultEventPollingRate};
    std::thread eventThread_;
    std::shared_ptr<EventSession> session_;
    std::atomic<uint32_t> vumetersPollingRate_{kDefaultVumetersPollingRate};
    std::atomic<uint32_t> vumetersCountdown_{0};
    // Guards the subscription changes (never held while a callback runs).
    std::mutex subscriptionLock_;
};

}  // namespace Ostrel::detail
