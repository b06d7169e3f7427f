// The sampling-rate arbitration of the K1 between the user's lock, streams
// and the default rate, the sync inputs, the clock priorities and the rate
// register itself. Streams are opened and closed through the card's stream
// operations.
#include <gtest/gtest.h>

#include "card_rig.h"
#include "nthost/log.h"
#include "sim/registers.h"

using namespace rig;
using namespace sim::reg;

namespace {

// Drives the card's rate arbitration with control requests and stream operations, then checks the
// reported rate, the lock and the registers. An open stream pins the rate, a lock outlasts the
// streams, and an external clock source refuses a change to a different rate. The small helpers
// wrap the commands: 3 reads the rate, 38 the locked rate with 0 for none, 26 locks and 23 sets
// the clock priorities. Each test begins on a freshly started card at 48000 Hz, unlocked and on
// the internal clock.
class SamplingRate : public ::testing::Test {
protected:
    LayerScope layer;
    CardRig k1{k1Config()};
    void SetUp() override { ASSERT_EQ(k1.start(), STATUS_SUCCESS); }

    ULONG rate() { return k1.send(3).u32(8); }
    ULONG locked() { return k1.send(38).u32(8); }
    NTSTATUS lock(ULONG hz) { return k1.send(26, hz).status; }
    NTSTATUS priorities(UCHAR p0, UCHAR p1, UCHAR p2)
    {
        CommandRequest r = request(23);
        // One byte per priority with the first in the lowest byte: (0, 1, 3) becomes 0x030100.
        r.arg0 = ULONG(p2) << 16 | ULONG(p1) << 8 | p0;
        return k1.send(r).status;
    }
    void wordClock(uint32_t hz) { k1.sim().setSyncInput(sim::SyncInput::WordClock, {true, hz}); }
};

TEST_F(SamplingRate, DefaultStateIs48000Unlocked)
{
    EXPECT_EQ(rate(), 48000u);
    EXPECT_EQ(locked(), 0u);
    EXPECT_EQ(k1.send(19).u32(8), 3u);  // internal clock
}

TEST_F(SamplingRate, FirstStreamSetsTheRateAndTheLastRestoresTheDefault)
{
    ASSERT_EQ(k1.openStream(true, 96000), STATUS_SUCCESS);
    EXPECT_EQ(rate(), 96000u);
    EXPECT_EQ(k1.user(kControl + kCtlClockConfig) & 0x1F, 15u);
    // A clash with an open stream gives this status; a clash with a lock or an external source
    // gives STATUS_UNSUCCESSFUL.
    EXPECT_EQ(k1.openStream(false, 44100), STATUS_RESOURCE_IN_USE);
    EXPECT_EQ(k1.openStream(false, 96000), STATUS_SUCCESS);  // the current rate is accepted
    EXPECT_FALSE(k1.card()->isSamplingRateAccepted(44100));
    EXPECT_TRUE(k1.card()->isSamplingRateAccepted(96000));
    // While a stream is open the accepted range shrinks to the current rate.
    EXPECT_EQ(k1.card()->minSamplingRate(), 96000u);
    EXPECT_EQ(k1.card()->maxSamplingRate(), 96000u);
    k1.closeStream(true);
    EXPECT_EQ(rate(), 96000u);  // one stream is still open
    k1.closeStream(false);
    // The default returns only because no lock is set; a locked rate would stay.
    EXPECT_EQ(rate(), 48000u);
    EXPECT_EQ(k1.card()->minSamplingRate(), 8000u);
    EXPECT_EQ(k1.card()->maxSamplingRate(), 192000u);
    EXPECT_TRUE(k1.card()->isSamplingRateAccepted(44100));
}

TEST_F(SamplingRate, LockedRateIsTheOnlyOneStreamsGet)
{
    ASSERT_EQ(lock(48000), STATUS_SUCCESS);
    EXPECT_EQ(locked(), 48000u);
    EXPECT_EQ(k1.openStream(true, 44100), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(k1.openStream(true, 48000), STATUS_SUCCESS);
    // No lock while a stream is open, not even at the same rate.
    EXPECT_EQ(lock(48000), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(locked(), 48000u);
    k1.closeStream(true);
}

TEST_F(SamplingRate, LockedRateSurvivesTheLastStream)
{
    ASSERT_EQ(lock(96000), STATUS_SUCCESS);
    EXPECT_EQ(rate(), 96000u);
    ASSERT_EQ(k1.openStream(false, 96000), STATUS_SUCCESS);
    k1.closeStream(false);
    EXPECT_EQ(rate(), 96000u);
    // Unlocking keeps the rate.
    EXPECT_EQ(k1.send(27).status, STATUS_SUCCESS);
    EXPECT_EQ(locked(), 0u);
    EXPECT_EQ(rate(), 96000u);
}

TEST_F(SamplingRate, ExternalSourceRefusesChanges)
{
    wordClock(44100);
    // Source 0 is the word clock and 3 the internal clock. The word clock has a signal and comes
    // first, so it is chosen.
    ASSERT_EQ(priorities(0, 1, 3), STATUS_SUCCESS);
    EXPECT_EQ(k1.send(19).u32(8), 0u);
    EXPECT_EQ(rate(), 44100u);
    // The card cannot change an external clock, so the lock is refused and none is recorded.
    EXPECT_EQ(lock(96000), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(locked(), 0u);
    // Already at that rate: the lock holds whatever the source.
    EXPECT_EQ(lock(44100), STATUS_SUCCESS);
    EXPECT_EQ(locked(), 44100u);
    EXPECT_EQ(k1.openStream(true, 48000), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(k1.openStream(true, 44100), STATUS_SUCCESS);
    k1.closeStream(true);
}

TEST_F(SamplingRate, StreamsFollowAnExternalSource)
{
    wordClock(88200);
    // The same source may appear twice in the priorities.
    ASSERT_EQ(priorities(0, 3, 3), STATUS_SUCCESS);
    EXPECT_EQ(k1.openStream(true, 48000), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(k1.openStream(true, 88200), STATUS_SUCCESS);
    k1.closeStream(true);
}

TEST_F(SamplingRate, InvalidRateIsLoggedAndLeavesNoLock)
{
    ASSERT_EQ(lock(96000), STATUS_SUCCESS);
    // The failed request also drops the earlier lock on 96000, while the rate itself stays.
    EXPECT_EQ(lock(44000), STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(nthost::log::contains("OstrelK1Card::setSamplingRate() : 44000 : invalid sampling rate"));
    EXPECT_EQ(locked(), 0u);
    EXPECT_EQ(rate(), 96000u);
}

TEST_F(SamplingRate, EveryKnownRateHasItsCode)
{
    // From 32000 Hz up, doubling the rate adds 8 to the code and quadrupling adds 16: 44100 is 6,
    // 88200 is 14 and 176400 is 22.
    struct Case {
        ULONG hz, code;
    } cases[] = {{8000, 0},   {11025, 1},  {16000, 2},  {22050, 3},   {24000, 4},   {32000, 5},   {44100, 6},
                 {48000, 7},  {64000, 13}, {88200, 14}, {96000, 15},  {128000, 21}, {176400, 22}, {192000, 23}};
    for (const Case& c : cases) {
        // With no stream open, a new lock may replace the previous one, so no unlock is needed
        // between cases.
        ASSERT_EQ(lock(c.hz), STATUS_SUCCESS) << c.hz;
        const uint32_t config = k1.user(kControl + kCtlClockConfig);
        EXPECT_EQ(config & 0x1F, c.code) << c.hz;
        EXPECT_EQ(rate(), c.hz);
    }
}

TEST_F(SamplingRate, RateRegisterThatDoesNotTakeTheCodeFails)
{
    // A removed device reads as all ones, so the five-bit rate field shows 0x1f instead of the
    // 0x0f written for 96000.
    k1.sim().surpriseRemove();
    EXPECT_EQ(k1.card()->setSamplingRate(96000), STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(nthost::log::contains("::OstrelK1Card::setClockConfig() : Clock config register can't be updated !! "
                                      "Current: 0x0000001f, expected: 0x0000000f"));
}

TEST_F(SamplingRate, PrioritiesOtherThanInternalFirstClearTheLock)
{
    using namespace sim::reg;
    ASSERT_EQ(lock(48000), STATUS_SUCCESS);
    ASSERT_EQ(priorities(3, 0, 1), STATUS_SUCCESS);
    EXPECT_EQ(locked(), 48000u);
    // The register holds four bits per priority, the first one lowest: 3, 0, 1 gives 0x103, and 0,
    // 1, 3 gives 0x310 further down.
    EXPECT_EQ(k1.user(kMcu + kMcuPriorities), 0x103u);
    EXPECT_EQ(k1.user(kMcu + kMcuClockControl), 3u);
    ASSERT_EQ(priorities(0, 1, 3), STATUS_SUCCESS);
    EXPECT_EQ(locked(), 0u);
    EXPECT_EQ(k1.user(kMcu + kMcuPriorities), 0x310u);
    Reply r = k1.send(22);
    EXPECT_EQ(r.u8(8), 0u);
    EXPECT_EQ(r.u8(9), 1u);
    EXPECT_EQ(r.u8(10), 3u);
    EXPECT_TRUE(r.zeroOutside(8, 11));

    // Sources run from 0 to 3. A bad value in the first or last place is refused before the
    // register is written.
    EXPECT_EQ(priorities(4, 0, 0), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(priorities(0, 0, 9), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(k1.user(kMcu + kMcuPriorities), 0x310u);
}

TEST_F(SamplingRate, SyncSourcesReportSignalLockAndFrequency)
{
    wordClock(44100);
    k1.sim().setSyncInput(sim::SyncInput::Aes11, {true, 47000});  // present, not measurable
    Reply r = k1.send(20, 0);
    EXPECT_EQ(r.u8(8), 1u);
    EXPECT_TRUE(r.zeroOutside(8, 9));
    // Command 20 reports only that a signal is present, so the 47000 Hz input still counts here.
    EXPECT_EQ(k1.send(20, 1).u8(8), 1u);
    EXPECT_EQ(k1.send(20, 2).u8(8), 0u);
    EXPECT_EQ(k1.send(20, 3).u8(8), 1u);
    EXPECT_EQ(k1.send(20, 4).status, STATUS_INVALID_PARAMETER);

    r = k1.send(21, 0);
    EXPECT_EQ(r.u8(8), 1u);
    EXPECT_EQ(r.u32(12), 44100u);
    EXPECT_TRUE(r.zeroOutside(8, 16));
    // The same input fails command 21: without a lock, both the flag and the frequency are 0.
    r = k1.send(21, 1);
    EXPECT_EQ(r.u8(8), 0u);
    EXPECT_EQ(r.u32(12), 0u);
    r = k1.send(21, 2);
    EXPECT_EQ(r.u8(8), 0u);
    EXPECT_EQ(r.u32(12), 0u);
    // The internal clock counts as locked and reports the card's current rate.
    r = k1.send(21, 3);
    EXPECT_EQ(r.u8(8), 1u);
    EXPECT_EQ(r.u32(12), 48000u);
    EXPECT_EQ(k1.send(21, 4).status, STATUS_INVALID_PARAMETER);
}

TEST_F(SamplingRate, FrequencyCodesOfTheStatusRegisters)
{
    // The cases fit a code of two parts. The low two bits pick the base rate, with 0 for 32000, 2
    // for 48000 and 3 for unknown, reported as 0 Hz. The next two bits pick a factor of 1, 2 or 4,
    // and their value 3 makes the request fail. Code 10 is 2 + 8, so 48000 x 4 = 192000.
    struct Case {
        uint32_t code;
        NTSTATUS status;
        ULONG hz;
    } cases[] = {{0, STATUS_SUCCESS, 32000},  {2, STATUS_SUCCESS, 48000},   {3, STATUS_SUCCESS, 0},
                 {6, STATUS_SUCCESS, 96000},  {10, STATUS_SUCCESS, 192000}, {11, STATUS_SUCCESS, 0},
                 {12, STATUS_UNSUCCESSFUL, 0}, {15, STATUS_UNSUCCESSFUL, 0}};
    for (const Case& c : cases) {
        // Present and locked are set in each case, so only the frequency code decides the outcome.
        k1.sim().overrideSyncStatus(sim::SyncInput::DigitalAudio, kSyncPresent | kSyncLocked | c.code);
        Reply r = k1.send(21, 2);
        EXPECT_EQ(r.status, c.status) << c.code;
        if (NT_SUCCESS(c.status)) {
            EXPECT_EQ(r.u32(12), c.hz) << c.code;
        }
    }
}

}  // namespace
