// The control request's frames and dispatch: buffer checks, the end of the
// chain, reply zeroing, requests to a device without a card, and one
// command at a time per card.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "card_rig.h"
#include "control/control_request.h"

using namespace rig;
using namespace ostrel;

namespace {

class ControlRequest : public ::testing::Test {
protected:
    LayerScope layer;
    CardRig k1{k1Config()};
    void SetUp() override { ASSERT_EQ(k1.start(), STATUS_SUCCESS); }
};

TEST_F(ControlRequest, ShortBuffersAreRefusedBeforeAnythingRuns)
{
    struct Case {
        ULONG in, out;
    } cases[] = {{31, 512}, {32, 511}, {0, 0}, {31, 511}};
    for (const Case& c : cases) {
        Reply r = k1.send(request(CmdSetGpo, 0, 1), c.in, c.out);  // GPO 0 on
        EXPECT_EQ(r.status, STATUS_BUFFER_TOO_SMALL) << c.in << "/" << c.out;
        EXPECT_EQ(r.information, 0u);
        EXPECT_FALSE(k1.sim().gpo(0)) << c.in << "/" << c.out;
    }
    // The same request with full buffers runs.
    EXPECT_EQ(k1.send(request(CmdSetGpo, 0, 1)).status, STATUS_SUCCESS);
    EXPECT_TRUE(k1.sim().gpo(0));
}

TEST_F(ControlRequest, CodesWithoutHandlerEndInTheTerminal)
{
    for (ULONG code : {0u, 15u, 16u, 17u, 18u, 41u, 0xFFFFFFFFu}) {
        Reply r = k1.send(code);
        EXPECT_EQ(r.status, STATUS_INVALID_PARAMETER) << code;
        EXPECT_EQ(r.information, 0u) << code;
    }
}

TEST_F(ControlRequest, SuccessfulReplyIsZeroWhereTheCommandWritesNothing)
{
    Reply r = k1.send(CmdGetSamplingRate);  // u32 at 8
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.information, 512u);
    EXPECT_EQ(r.u32(8), 48000u);
    EXPECT_TRUE(r.zeroOutside(8, 12));

    r = k1.send(CmdUnlockSamplingRate);  // no payload at all
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_TRUE(r.zeroOutside(0, 0));
}

TEST_F(ControlRequest, FailedCommandReturnsNoReplyBytes)
{
    Reply r = k1.send(CmdGetGpioState, 1, 2);  // GPI 2
    EXPECT_EQ(r.status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(r.information, 0u);
}

TEST_F(ControlRequest, RequestsReadTheirCopyOfTheFrame)
{
    // The reply is written over the request while the command runs: the
    // echoed fields must come from the request, not from the zeroed buffer.
    k1.sim().setGpi(1, true);
    Reply r = k1.send(CmdGetGpioState, 1, 1);
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.u32(8), 1u);
    EXPECT_EQ(r.u32(12), 1u);
    EXPECT_EQ(r.u32(16), 1u);
}

TEST(ControlRequestWithoutCard, CompletesWithoutTouchingACard)
{
    LayerScope layer;
    CardRig idle{k1Config()};  // never started
    Reply r = idle.send(CmdSetGpo, 0, 1);
    EXPECT_EQ(r.status, kNoCardStatus);
    EXPECT_EQ(r.information, 0u);
    EXPECT_FALSE(idle.sim().gpo(0));

    ASSERT_EQ(idle.start(), STATUS_SUCCESS);
    EXPECT_EQ(idle.send(CmdUnlockSamplingRate).status, STATUS_SUCCESS);
    idle.remove();
    EXPECT_EQ(idle.send(CmdSetGpo, 0, 1).status, kNoCardStatus);
    EXPECT_FALSE(idle.sim().gpo(0));
}

TEST_F(ControlRequest, CommandsOfOneCardRunOneAtATime)
{
    std::atomic<bool> done{false};
    PKGUARDED_MUTEX mutex = k1.card()->commandMutex();
    const LONG contention = __atomic_load_n(&mutex->Contention, __ATOMIC_SEQ_CST);
    KeAcquireGuardedMutex(mutex);
    std::thread sender([&] {
        k1.send(CmdSetGpo, 1, 1);
        done = true;
    });
    // The sender has reached the held mutex once it counts as contention;
    // a sender that went past it ends instead.
    while (__atomic_load_n(&mutex->Contention, __ATOMIC_SEQ_CST) == contention && !done.load())
        std::this_thread::yield();
    EXPECT_FALSE(done.load());
    EXPECT_FALSE(k1.sim().gpo(1));
    KeReleaseGuardedMutex(mutex);
    sender.join();
    EXPECT_TRUE(done.load());
    EXPECT_TRUE(k1.sim().gpo(1));
}

}  // namespace
