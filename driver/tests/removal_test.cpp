// A card's removal against the control requests that use it: getCard's
// references, the card's remove lock, and requests racing the removal.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "adapter_rig.h"
#include "card_rig.h"
#include "common/card_binding.h"
#include "control/control_request.h"
#include "nthost/log.h"

using namespace rig;

namespace {

size_t destroyedCards() { return nthost::log::count("OstrelCard::~OstrelCard() : CALLED\n"); }

// Polls a condition that another thread makes true; false after a minute.
bool until(const std::function<bool()>& condition)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(CardReference, KeepsTheCardPastItsRemoval)
{
    LayerScope layer;
    CardRig k1{k1Config()};
    ASSERT_EQ(k1.start(), STATUS_SUCCESS);
    OstrelCard* card = getCard(k1.fdo());
    ASSERT_EQ(card, k1.card());
    k1.remove();
    EXPECT_EQ(boundCard(k1.fdo()), nullptr);
    EXPECT_EQ(destroyedCards(), 0u);
    EXPECT_EQ(card->hwLatency(), 16u);  // still a whole card
    card->Release();
    EXPECT_EQ(destroyedCards(), 1u);
}

// A removal waits for the request that runs, and a request that comes while
// it waits is refused without running.
TEST(CardRemoveLock, TheRemovalWaitsForTheRunningRequestAndRefusesNewOnes)
{
    LayerScope layer;
    CardRig k1{k1Config()};
    ASSERT_EQ(k1.start(), STATUS_SUCCESS);
    OstrelCard* card = k1.card();
    PIO_REMOVE_LOCK lock = card->removeLock();

    // The running request waits for the command mutex, which the test holds.
    KeAcquireGuardedMutex(card->commandMutex());
    Reply running;
    std::thread request([&] { running = k1.send(3); });
    ASSERT_TRUE(until([&] { return __atomic_load_n(&card->commandMutex()->State, __ATOMIC_SEQ_CST) == 2; }));

    std::atomic<bool> removed{false};
    std::thread removal([&] {
        k1.remove();
        removed = true;
    });
    // The removal has given back its counts: only the request is in flight.
    ASSERT_TRUE(until([&] {
        return __atomic_load_n(&lock->Common.Removed, __ATOMIC_SEQ_CST) &&
               __atomic_load_n(&lock->Common.IoCount, __ATOMIC_SEQ_CST) == 1;
    }));
    Reply refused = k1.send(3);
    EXPECT_EQ(refused.status, kNoCardStatus);
    EXPECT_EQ(refused.information, 0u);
    EXPECT_FALSE(removed);
    EXPECT_EQ(destroyedCards(), 0u);

    KeReleaseGuardedMutex(card->commandMutex());
    request.join();
    removal.join();
    EXPECT_EQ(running.status, STATUS_SUCCESS);
    EXPECT_EQ(running.u32(8), 48000u);
    EXPECT_EQ(destroyedCards(), 1u);
    EXPECT_EQ(k1.send(3).status, kNoCardStatus);
}

// Threads send requests while the card goes. Each request either ran on the
// whole card or was refused with the no-card status; none touches freed
// memory (the sanitizer build watches that).
template <typename Send>
void raceRemoval(Send send, const std::function<void()>& removeCard, const char* what)
{
    constexpr int kThreads = 8;
    std::atomic<int> succeeded{0};
    std::atomic<bool> removalDone{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&] {
            // Until this thread has been refused after the removal returned.
            for (;;) {
                const bool after = removalDone;
                Reply r = send();
                if (r.status == STATUS_SUCCESS && r.information == 512 && r.u32(8) == 48000) {
                    ++succeeded;
                    if (after)
                        ++wrong;  // ran on a card that was removed
                } else if (r.status == kNoCardStatus && r.information == 0) {
                    if (after)
                        return;
                } else {
                    ++wrong;
                    return;
                }
            }
        });
    }
    EXPECT_TRUE(until([&] { return succeeded >= kThreads; })) << what;
    removeCard();
    removalDone = true;
    for (std::thread& t : senders)
        t.join();
    EXPECT_EQ(wrong, 0) << what;
}

TEST(CardRemoval, RacingRequestsNeverTouchARemovedCard)
{
    for (int round = 0; round < 10; ++round) {
        LayerScope layer;
        CardRig k1{k1Config()};
        ASSERT_EQ(k1.start(), STATUS_SUCCESS);
        raceRemoval([&] { return k1.send(3); }, [&] { k1.remove(); }, "card rig");
        EXPECT_EQ(destroyedCards(), 1u);
    }
}

// The adapter's own removal path; the card's miniports go with the device.
TEST(CardRemoval, RacingRequestsAndTheAdaptersSurpriseRemoval)
{
    for (int round = 0; round < 5; ++round) {
        LayerScope layer;
        AdapterRig rig;
        ASSERT_EQ(rig.start(), STATUS_SUCCESS);
        auto send = [&] {
            Reply r;
            rig.deviceControl(IOCTL_OSTREL_COMMAND, request(3), &r);
            return r;
        };
        raceRemoval(
            send, [&] { EXPECT_EQ(rig.pnp(IRP_MN_SURPRISE_REMOVAL), STATUS_SUCCESS); }, "adapter");
        EXPECT_EQ(boundCard(rig.fdo()), nullptr);
        // The miniports hold the card until the device goes.
        EXPECT_EQ(destroyedCards(), 0u);
        EXPECT_EQ(rig.remove(), STATUS_SUCCESS);
        EXPECT_EQ(destroyedCards(), 1u);
    }
}

}  // namespace
