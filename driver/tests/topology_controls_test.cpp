// The manager's controls through KS requests on the real driver's
// topology filters: the per-thread selection, the external volumes and
// mutes, the analog input gain and the mixer cross-points, checked on the
// card's registers, with the caches' rules.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "nthost/user.h"
#include "topology_rig.h"

namespace rig {
namespace {


// The request runs as another program thread for the scope.
struct AsThread {
    explicit AsThread(uintptr_t id) { nthost::user::setThreadIdentity(reinterpret_cast<HANDLE>(id), nullptr); }
    ~AsThread() { nthost::user::setThreadIdentity(nullptr, nullptr); }
};

struct TopologyControls : TopologyTest {
    ULONG selection() { return ULONG(rig.get(f, kSelection)); }
};

TEST_F(TopologyControls, SelectionIsKeptAndWordsOf8OrMoreAreRefused)
{
    EXPECT_EQ(selection(), 0u);
    ASSERT_EQ(rig.set(f, kSelection, 0x00030002), STATUS_SUCCESS);
    EXPECT_EQ(selection(), 0x00030002u);
    for (ULONG word : {0x00080000u, 0x00000008u, 0x00070008u, 0xFFFFFFFFu, 0x00100001u}) {
        EXPECT_EQ(rig.set(f, kSelection, LONG(word)), STATUS_INVALID_PARAMETER) << std::hex << word;
        EXPECT_EQ(selection(), 0x00030002u) << std::hex << word;  // unchanged
    }
    EXPECT_EQ(rig.set(f, kSelection, 0x00070007), STATUS_SUCCESS);
    EXPECT_EQ(selection(), 0x00070007u);
}

TEST_F(TopologyControls, EachThreadHasItsOwnSelection)
{
    rig.setCrossPointCode(3, 2, 500);
    {
        AsThread a(0x101);
        ASSERT_EQ(rig.select(f, 3, 2), STATUS_SUCCESS);
    }
    {
        AsThread b(0x202);  // never selected: cross-point 0 -> 0, whose code is 0
        EXPECT_EQ(selection(), 0u);
        EXPECT_EQ(rig.get(f, kMixer), 0);
        EXPECT_EQ(rig.get(f, kMixerMute), 1);
    }
    AsThread a(0x101);
    EXPECT_EQ(selection(), 0x00030002u);
    EXPECT_EQ(rig.get(f, kMixer), 500 - 901);
    EXPECT_EQ(rig.get(f, kMixerMute), 0);
}

// 32 threads keep their selections; a 33rd takes the entry used least
// recently, and that thread starts again from 0 / 0.
TEST_F(TopologyControls, The33rdThreadEvictsTheLeastRecentlyUsed)
{
    for (uintptr_t t = 1; t <= 33; ++t) {
        AsThread as(t);
        ASSERT_EQ(rig.select(f, ULONG(t % 8), 1), STATUS_SUCCESS) << t;
    }
    for (uintptr_t t : {33u, 32u, 3u}) {  // still there
        AsThread as(t);
        EXPECT_EQ(selection(), ((t % 8) << 16) + 1) << t;
    }
    {
        AsThread first(1);  // evicted by thread 33
        EXPECT_EQ(selection(), 0u);
    }
    AsThread second(2);  // evicted just now by thread 1, the least recent after it
    EXPECT_EQ(selection(), 0u);
}

TEST_F(TopologyControls, ExternalOutVolumeIsWrittenAsAppliedAndCached)
{
    ASSERT_EQ(rig.select(f, 0, 1), STATUS_SUCCESS);
    struct Case {
        LONG value;
        uint32_t code;
        LONG readBack;
    } cases[] = {{122, 1021, 120}, {-901, 0, -901}, {0, 901, 0}, {120, 1021, 120}, {-55, 846, -55}};
    for (const Case& c : cases) {
        ASSERT_EQ(rig.set(f, kExternalOutVolume, c.value), STATUS_SUCCESS) << c.value;
        EXPECT_EQ(rig.reg(ampOut(1)), c.code) << c.value;
        EXPECT_EQ(rig.get(f, kExternalOutVolume), c.readBack) << c.value;
    }
    EXPECT_EQ(rig.reg(ampOut(0)), 901u);  // another channel untouched
}

TEST_F(TopologyControls, AnalogInGainCacheAgainstAFreshFilter)
{
    ASSERT_EQ(rig.select(f, 1, 0), STATUS_SUCCESS);
    ASSERT_EQ(rig.set(f, kAnalogInGain, -3), STATUS_SUCCESS);
    EXPECT_EQ(rig.reg(codecGain(1)), 173u);
    EXPECT_EQ(rig.get(f, kAnalogInGain), -3);
    // Topology2 has not seen the channel: it reads the register.
    PFILE_OBJECT other = rig.open(u"Topology2");
    ASSERT_EQ(rig.select(other, 1, 0), STATUS_SUCCESS);
    EXPECT_EQ(rig.get(other, kAnalogInGain), (173 - 174) * 5);
    EXPECT_EQ(rig.reg(codecGain(0)), 174u);
}

// Below the range the codec code stays 0 (silence), never wrapping to
// the codec's loudest codes.
TEST_F(TopologyControls, AnalogInGainCodesStayInTheCodecRange)
{
    ASSERT_EQ(rig.select(f, 0, 0), STATUS_SUCCESS);
    struct Case {
        LONG value;
        uint32_t code;
    } cases[] = {{-870, 0}, {-874, 0}, {-875, 0}, {-2000, 0}, {400, 254}, {-867, 0}, {-865, 1}, {1000, 374}, {5000, 1023}};
    for (const Case& c : cases) {
        ASSERT_EQ(rig.set(f, kAnalogInGain, c.value), STATUS_SUCCESS) << c.value;
        EXPECT_EQ(rig.reg(codecGain(0)), c.code) << c.value;
        EXPECT_EQ(rig.get(f, kAnalogInGain), c.value) << c.value;  // the cache holds what was asked
    }
}

TEST_F(TopologyControls, MixerKeepsItsGainWhileMuted)
{
    ASSERT_EQ(rig.select(f, 2, 5), STATUS_SUCCESS);
    ASSERT_EQ(rig.set(f, kMixer, -100), STATUS_SUCCESS);
    EXPECT_EQ(rig.crossPointCode(2, 5), 801u);
    ASSERT_EQ(rig.set(f, kMixerMute, 1), STATUS_SUCCESS);
    EXPECT_EQ(rig.crossPointCode(2, 5), 0u);
    EXPECT_EQ(rig.get(f, kMixer), -100);
    EXPECT_EQ(rig.get(f, kMixerMute), 1);
    ASSERT_EQ(rig.set(f, kMixerMute, 0), STATUS_SUCCESS);
    EXPECT_EQ(rig.crossPointCode(2, 5), 801u);
    EXPECT_EQ(rig.get(f, kMixerMute), 0);
    // A gain above the applied maximum is written as 120 and kept as asked.
    ASSERT_EQ(rig.set(f, kMixer, 122), STATUS_SUCCESS);
    EXPECT_EQ(rig.crossPointCode(2, 5), 1021u);
    EXPECT_EQ(rig.get(f, kMixer), 122);
    // The other code of the register is kept.
    EXPECT_EQ(rig.crossPointCode(3, 5), 0u);
}

// Muting a cross-point never read before, then unmuting it, gives back
// the gain the card had.
TEST_F(TopologyControls, UnmutingAnUnreadCrossPointRestoresTheCardsGain)
{
    rig.setCrossPointCode(6, 1, 700);
    ASSERT_EQ(rig.select(f, 6, 1), STATUS_SUCCESS);
    ASSERT_EQ(rig.set(f, kMixerMute, 1), STATUS_SUCCESS);
    EXPECT_EQ(rig.crossPointCode(6, 1), 0u);
    ASSERT_EQ(rig.set(f, kMixerMute, 0), STATUS_SUCCESS);
    EXPECT_EQ(rig.crossPointCode(6, 1), 700u);
    EXPECT_EQ(rig.get(f, kMixer), 700 - 901);
}

TEST_F(TopologyControls, ExternalInVolumeIsWrittenWhileMuted)
{
    ASSERT_EQ(rig.select(f, 2, 0), STATUS_SUCCESS);
    ASSERT_EQ(rig.set(f, kExternalInVolume, -200), STATUS_SUCCESS);
    EXPECT_EQ(rig.reg(ampIn(4 + 2)), 701u);
    ASSERT_EQ(rig.set(f, kExternalInMute, 1), STATUS_SUCCESS);
    EXPECT_EQ(rig.reg(ampIn(4 + 2)), 0u);
    ASSERT_EQ(rig.set(f, kExternalInVolume, -300), STATUS_SUCCESS);
    EXPECT_EQ(rig.reg(ampIn(4 + 2)), 601u);  // the volume's code, mute or not
    EXPECT_EQ(rig.get(f, kExternalInMute), 1);
    ASSERT_EQ(rig.set(f, kExternalInMute, 0), STATUS_SUCCESS);
    EXPECT_EQ(rig.reg(ampIn(4 + 2)), 601u);
    // The output side works the same on amplifier-out.
    ASSERT_EQ(rig.select(f, 0, 3), STATUS_SUCCESS);
    ASSERT_EQ(rig.set(f, kExternalOutMute, 1), STATUS_SUCCESS);
    EXPECT_EQ(rig.reg(ampOut(3)), 0u);
    ASSERT_EQ(rig.set(f, kExternalOutMute, 0), STATUS_SUCCESS);
    EXPECT_EQ(rig.reg(ampOut(3)), 901u);  // the volume read from the card at the first access
}

// Once a channel is known, reads do not go to the card; another filter of
// the same card has caches of its own.
TEST_F(TopologyControls, EachFilterHasItsOwnCaches)
{
    PFILE_OBJECT other = rig.open(u"Topology2");
    ASSERT_EQ(rig.select(f, 1, 2), STATUS_SUCCESS);
    ASSERT_EQ(rig.select(other, 1, 2), STATUS_SUCCESS);
    EXPECT_EQ(rig.get(other, kExternalOutVolume), 0);  // caches channel 2 in Topology2
    EXPECT_EQ(rig.get(other, kMixer), 0);              // cross-point 1 -> 2: code 0
    ASSERT_EQ(rig.set(f, kExternalOutVolume, -250), STATUS_SUCCESS);
    ASSERT_EQ(rig.set(f, kMixer, -30), STATUS_SUCCESS);
    EXPECT_EQ(rig.reg(ampOut(2)), 651u);
    EXPECT_EQ(rig.get(f, kExternalOutVolume), -250);
    EXPECT_EQ(rig.get(other, kExternalOutVolume), 0);
    EXPECT_EQ(rig.get(other, kMixer), 0);
    EXPECT_EQ(rig.get(other, kMixerMute), 1);
    // A register changed by another path is not seen once cached.
    rig.poke(ampOut(2), 100);
    EXPECT_EQ(rig.get(f, kExternalOutVolume), -250);
}

// Selections 4 to 7 name no amplifier register (2 to 7 no codec gain):
// the card writes nothing and reports 65535, from which the node computes
// and caches a value as for any code.
TEST_F(TopologyControls, SelectionsWithoutARegisterWriteNothing)
{
    ASSERT_EQ(rig.select(f, 5, 6), STATUS_SUCCESS);
    EXPECT_EQ(rig.get(f, kExternalOutVolume), 65535 - 901);
    EXPECT_EQ(rig.get(f, kAnalogInGain), (65535 - 174) * 5);
    ASSERT_EQ(rig.set(f, kExternalOutVolume, -10), STATUS_SUCCESS);
    ASSERT_EQ(rig.set(f, kExternalInMute, 1), STATUS_SUCCESS);
    ASSERT_EQ(rig.set(f, kAnalogInGain, 0), STATUS_SUCCESS);
    for (unsigned i = 0; i < 8; ++i) {
        EXPECT_EQ(rig.reg(ampOut(i)), 901u) << i;
        EXPECT_EQ(rig.reg(ampIn(i)), 901u) << i;
    }
    EXPECT_EQ(rig.reg(codecGain(0)), 174u);
    EXPECT_EQ(rig.reg(codecGain(1)), 174u);
    EXPECT_EQ(rig.get(f, kExternalOutVolume), -10);
}

// Clients on several threads at once, each selecting and accessing its own
// cross-point on both filters of the card: every access sees its own
// thread's selection.
TEST_F(TopologyControls, ConcurrentClientsEachUseTheirOwnSelection)
{
    PFILE_OBJECT other = rig.open(u"Topology2");
    constexpr unsigned kThreads = 6, kRounds = 100;
    std::atomic<unsigned> wrong{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            PFILE_OBJECT filter = t % 2 ? other : f;
            for (unsigned i = 0; i < kRounds; ++i) {
                const LONG gain = -LONG(10 * t + i % 7);
                if (rig.select(filter, t, 7 - t) != STATUS_SUCCESS || rig.set(filter, kMixer, gain) != STATUS_SUCCESS)
                    ++wrong;
                LONG read = 0;
                if (rig.get(filter, kSelection, &read) != STATUS_SUCCESS || ULONG(read) != ((t << 16) + 7 - t))
                    ++wrong;
                if (rig.get(filter, kMixer, &read) != STATUS_SUCCESS || read != gain)
                    ++wrong;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0u);
    for (unsigned t = 0; t < kThreads; ++t)
        EXPECT_EQ(rig.crossPointCode(t, 7 - t), ULONG(901 - 10 * t - (kRounds - 1) % 7)) << t;
}

}  // namespace
}  // namespace rig
