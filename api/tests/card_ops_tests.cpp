// Card operations against the simulated device: the commands each one
// sends, how replies become results, and the error paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "fake_device.h"
#include "quillane/quillane.h"

using namespace Ostrel;
using namespace Ostrel::Enum;
using quillane_test::FakeCard;
using quillane_test::FakeDeviceScope;

namespace {

// Gives each test a new simulated card and a Card opened on its handle. The member order matters:
// card takes its handle from fake, so fake must be declared, and thus constructed, before it.
class CardOps : public ::testing::Test {
protected:
    void SetUp() override
    {
        // fill() itself sends requests, so the log is cleared after it; sent() then lists only
        // what the test caused.
        card.fill();
        fake.clearLog();
    }
    std::vector<uint32_t> sent() { return fake.commands(); }

    FakeDeviceScope scope;
    FakeCard fake;
    Card card{0, fake.handle()};
};

// Runs each getter with a null output through one table. The two outputs of getSamplingRate get a
// row each, with the other pointer valid, so that both checks are exercised.
TEST_F(CardOps, NullPointersAreRefusedBeforeAnyRequest)
{
    const std::pair<const char*, std::function<OstrelErrorCode_()>> ops[] = {
        {"getCardDesc", [&] { return card.getCardDesc(nullptr); }},
        {"getCardStatus", [&] { return card.getCardStatus(nullptr); }},
        {"getCardHwUnitsDesc", [&] { return card.getCardHwUnitsDesc(nullptr); }},
        {"getCardClockStates", [&] { return card.getCardClockStates(nullptr); }},
        {"getSerialNumber", [&] { return card.getSerialNumber(nullptr, 32); }},
        {"getPciDesc", [&] { return card.getPciDesc(nullptr); }},
        {"getOptions", [&] { return card.getOptions(nullptr); }},
        {"getSamplingRate rate", [&] { bool l; return card.getSamplingRate(nullptr, &l); }},
        {"getSamplingRate locked", [&] { unsigned long r; return card.getSamplingRate(&r, nullptr); }},
        {"getIntercardSyncCode", [&] { return card.getIntercardSyncCode(nullptr); }},
        {"getClockPrioritiesCode", [&] { return card.getClockPrioritiesCode(nullptr); }},
        {"getHwLatency", [&] { return card.getHwLatency(nullptr); }},
        {"getGpiAmount", [&] { return card.getGpiAmount(nullptr); }},
        {"getGpoAmount", [&] { return card.getGpoAmount(nullptr); }},
        {"getGpiStatus", [&] { return card.getGpiStatus(0, nullptr); }},
        {"getGpoStatus", [&] { return card.getGpoStatus(0, nullptr); }},
        {"getBusNumber", [&] { return card.getBusNumber(nullptr); }},
        {"getAsrc", [&] { return card.getAsrc(nullptr); }},
        {"getChannelsIndicators", [&] { return card.getChannelsIndicators(16, nullptr); }},
        {"getClipThreshold", [&] { return card.getClipThreshold(nullptr); }},
    };
    for (auto& [name, op] : ops)
        EXPECT_EQ(op(), InvalidParameter) << name;
    // The log is not cleared between the calls, so one request from any row above would show here.
    EXPECT_TRUE(sent().empty());
}

// With the device gone, calls must report the failure and must not leave old data in the simple
// outputs. The table rows pass valid arguments, so their error comes from the request and not from
// a parameter check.
TEST_F(CardOps, FailedRequestsGiveIoctlFailedAndTheirDefaults)
{
    fake.removed = true;
    // Starting at 7 shows that the failing calls really write 0; left untouched, the three would
    // add up to 21.
    unsigned long options = 7, latency = 7, bus = 7;
    EXPECT_EQ(card.getOptions(&options), IoctlFailed);
    EXPECT_EQ(card.getHwLatency(&latency), IoctlFailed);
    EXPECT_EQ(card.getBusNumber(&bus), IoctlFailed);
    EXPECT_EQ(options + latency + bus, 0u);
    EXPECT_FALSE(card.isMIC());
    // This method returns the period itself and has no error code, so a failed request shows as 0.
    EXPECT_EQ(card.getHwLatencyPeriod(), 0.0);

    const std::pair<const char*, std::function<OstrelErrorCode_()>> ops[] = {
        {"getCardDesc", [&] { cardDesc_ d; return card.getCardDesc(&d); }},
        {"getCardStatus", [&] { cardStatus_ s; return card.getCardStatus(&s); }},
        {"getCardHwUnitsDesc", [&] { CardHwUnitsDesc_ u; return card.getCardHwUnitsDesc(&u); }},
        {"getCardClockStates", [&] { CardClockStates_ c; return card.getCardClockStates(&c); }},
        {"getPciDesc", [&] { pciDesc_ p; return card.getPciDesc(&p); }},
        {"getClockPrioritiesCode", [&] { CardClockPriorities_ p; return card.getClockPrioritiesCode(&p); }},
        {"getGpiStatus", [&] { bool b; return card.getGpiStatus(0, &b); }},
        {"getGpoStatus", [&] { bool b; return card.getGpoStatus(1, &b); }},
        {"setGpoStatus", [&] { return card.setGpoStatus(0, true); }},
        {"setClockPriorities", [&] { return card.setClockPriorities({0, 1, 3}); }},
        {"lockSamplingRate", [&] { return card.lockSamplingRate(48000); }},
        {"unlockSamplingRate", [&] { return card.unlockSamplingRate(); }},
        {"setAsrc", [&] { return card.setAsrc(true); }},
        {"getAsrc", [&] { bool b; return card.getAsrc(&b); }},
        {"getChannelsIndicators", [&] { card_channel_indicators_ r[16]; return card.getChannelsIndicators(16, r); }},
        {"setClipThreshold", [&] { return card.setClipThreshold(-1.0f); }},
        {"getClipThreshold", [&] { float f; return card.getClipThreshold(&f); }},
        {"resetStartupConfig", [&] { return card.resetStartupConfig(); }},
    };
    for (auto& [name, op] : ops)
        EXPECT_EQ(op(), IoctlFailed) << name;
}

// Checks what listing a card reads, in which order, and that the values are kept for the getters.
TEST_F(CardOps, ListUpdateReadsSerialChannelsAndGpio)
{
    FakeCard other;
    other.serial = 1099511627775;  // 13 digits: the text keeps 12
    other.gpiAmount = 2;
    other.gpoAmount = 1;
    Card c(4, other.handle());
    c.fill();
    // The serial is read with 4, the PCI identity with 12, 11, 13 and 14, and the GPIO counts with
    // two requests of command 7.
    EXPECT_EQ(other.commands(), (std::vector<uint32_t>{4, 12, 11, 13, 14, 7, 7}));
    char serial[32];
    ASSERT_EQ(c.getSerialNumber(serial, sizeof serial), Success);
    // The text is cut, not rounded: of 1099511627775 only the last 5 is dropped.
    EXPECT_STREQ(serial, "109951162777");
    size_t gpi = 0, gpo = 0;
    c.getGpiAmount(&gpi);
    c.getGpoAmount(&gpo);
    EXPECT_EQ(gpi, 2u);
    EXPECT_EQ(gpo, 1u);  // from the second reply's offset 12
    EXPECT_EQ(c.getCardIndex(), 4u);

    // Failed GPIO queries leave no GPIO; the card stays usable.
    FakeCard failing;
    // Only command 7 fails here, so the serial and the model are still read.
    failing.failing = {7};
    Card f(0, failing.handle());
    f.fill();
    f.getGpiAmount(&gpi);
    // gpi held 2 from the first card, so the 0 is written by this call.
    EXPECT_EQ(gpi, 0u);
    EXPECT_EQ(f.getModelCode(), OSTREL_K1);
}

// A serial that could not be read when the card was listed is a failure,
// not an empty serial, also in the records that hold the serial.
TEST_F(CardOps, FailedSerialReadIsReportedNotEmpty)
{
    FakeCard failing;
    failing.failing = {4};
    Card f(0, failing.handle());
    f.fill();
    char serial[32] = "kept";
    EXPECT_EQ(f.getSerialNumber(serial, sizeof serial), IoctlFailed);
    // A failed call leaves the caller's buffer as it was.
    EXPECT_STREQ(serial, "kept");
    // The null check comes before the stored read failure, so the caller's mistake is the one
    // reported.
    EXPECT_EQ(f.getSerialNumber(nullptr, sizeof serial), InvalidParameter);
    cardDesc_ d{};
    cardStatus_ st{};
    // Both records contain the serial, so they cannot be completed without it, although the other
    // requests would succeed.
    EXPECT_EQ(f.getCardDesc(&d), IoctlFailed);
    EXPECT_EQ(f.getCardStatus(&st), IoctlFailed);

    // The serial is read when the card is listed: the next listing finds it.
    failing.failing.clear();
    EXPECT_EQ(f.getSerialNumber(serial, sizeof serial), IoctlFailed);
    f.fill();
    EXPECT_EQ(f.getSerialNumber(serial, sizeof serial), Success);
    EXPECT_STREQ(serial, "1234567");

    // A serial of 0 is a serial: "0".
    FakeCard zero;
    zero.serial = 0;
    Card z(0, zero.handle());
    z.fill();
    EXPECT_EQ(z.getSerialNumber(serial, sizeof serial), Success);
    EXPECT_STREQ(serial, "0");
}

// Inputs and outputs are symmetric in each model, so one count per kind serves both directions.
// Model 9 stands for a code without an entry: the code is still returned, with a generic name and
// no channels.
TEST_F(CardOps, ChannelListsFollowTheModel)
{
    const struct {
        int model;
        const char* name;
        size_t analog, aes, madi;
    } cases[] = {
        {0, "Ostrel-LOOPBACK", 0, 0, 0}, {1, "Ostrel-MADI", 0, 0, 64}, {2, "Ostrel-K1", 2, 2, 0},
        {3, "Ostrel-K2", 0, 4, 0},       {4, "Ostrel-K3", 4, 4, 0},    {5, "Ostrel-K4", 0, 8, 0},
        {6, "Ostrel-K5", 8, 8, 0},       {9, "Unknown Ostrel Model", 0, 0, 0},
    };
    for (auto m : cases) {
        FakeCard f;
        // The model code starts at bit 5. For model 2 the value is 0x40 | 0x1F = 0x5F, and
        // shifting it right by 5 gives 2 again; a comparison with the whole value would fail.
        f.subSystemId = uint16_t(m.model << 5 | 0x1F);  // the low bits are not the model's
        Card c(0, f.handle());
        c.fill();
        EXPECT_EQ(c.getModelCode(), m.model);
        EXPECT_STREQ(c.getModelName(), m.name);
        EXPECT_EQ(c.getAnalogInputAmount(), m.analog) << m.name;
        EXPECT_EQ(c.getAnalogOutputAmount(), m.analog);
        EXPECT_EQ(c.getAesInputAmount(), m.aes);
        EXPECT_EQ(c.getAesOutputAmount(), m.aes);
        EXPECT_EQ(c.getMadiInputAmount(), m.madi);
        EXPECT_EQ(c.getMadiOutputAmount(), m.madi);
        // The global count is the sum of the three kinds, for example 2 + 2 + 0 = 4 for model 2.
        EXPECT_EQ(c.getGlobalInputAmount(), m.analog + m.aes + m.madi);
        EXPECT_EQ(c.getGlobalOutputAmount(), m.analog + m.aes + m.madi);
    }
}

// The size passed in counts the terminating zero, and a buffer that is too small is refused, not
// filled with a shortened serial.
TEST_F(CardOps, SerialNumberNeedsRoomForItsZero)
{
    fake.serial = 123456789012;
    Card c(0, fake.handle());
    c.fill();
    char buf[16];
    // The fill byte makes stray writes visible: buf[0] must survive the two refusals, and buf[13]
    // must survive the successful call, which may write 13 bytes at most.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(c.getSerialNumber(buf, 5), InvalidParameter);
    EXPECT_EQ(c.getSerialNumber(buf, 12), InvalidParameter);  // 12 characters and the zero do not fit in 12
    EXPECT_EQ(buf[0], 'x');
    // The smallest size that works: 12 digits and the zero.
    EXPECT_EQ(c.getSerialNumber(buf, 13), Success);
    EXPECT_STREQ(buf, "123456789012");
    EXPECT_EQ(buf[13], 'x');
}

TEST_F(CardOps, PciDescriptionAndModel)
{
    pciDesc_ pci{};
    ASSERT_EQ(card.getPciDesc(&pci), Success);
    // The same four requests, in the same order, as in the listing done by fill(); the identity is
    // read again on each call.
    EXPECT_EQ(sent(), (std::vector<uint32_t>{12, 11, 13, 14}));
    EXPECT_EQ(pci.vendorId, 0x10EE);
    EXPECT_EQ(pci.deviceId, 0x7021);
    EXPECT_EQ(pci.subVendorId, 0x1D5A);
    // Model 2 in the bits from 5 up, the value 64.
    EXPECT_EQ(pci.subSystemId, 2 << 5);

    fake.failing = {13};
    EXPECT_EQ(card.getPciDesc(&pci), IoctlFailed);
    // getModelCode has no error code, and a zeroed record decodes as model 0. A caller that must
    // tell a failed read from a loopback card has to use getPciDesc.
    EXPECT_EQ(card.getModelCode(), OSTREL_LOOPBACK);  // read into a zeroed record
}

TEST_F(CardOps, OptionsHardwareUnitsAndBus)
{
    unsigned long options = 0;
    EXPECT_EQ(card.getOptions(&options), Success);
    EXPECT_EQ(options, 1u);
    EXPECT_TRUE(card.isMIC());
    // No fill() follows this change, so isMIC must ask the card again and not use a value kept
    // from the listing.
    fake.options = 0;
    EXPECT_FALSE(card.isMIC());

    fake.factoryBoot = true;
    CardHwUnitsDesc_ u{};
    ASSERT_EQ(card.getCardHwUnitsDesc(&u), Success);
    // Each unit has a different value, so two swapped fields would make the comparison fail.
    EXPECT_EQ((std::vector<uint32_t>{u.designUnit, u.controlUnit, u.mixerUnit, u.ampliInUnit, u.ampliOutUnit,
                                     u.procUnit, u.fpgaBuild}),
              (std::vector<uint32_t>{0xD1, 0xC2, 0xB3, 0xA4, 0x95, 0x86, 231}));
    EXPECT_TRUE(u.factoryBoot);

    unsigned long bus = 0;
    EXPECT_EQ(card.getBusNumber(&bus), Success);
    EXPECT_EQ(bus, 3u);
}

// The rate and its lock come from two requests, and either may fail on its own. The second half
// covers locking, where some rates are refused by the library and others by the card.
TEST_F(CardOps, SamplingRateAndItsLock)
{
    fake.rate = 96000;
    fake.lockedRate = 96000;
    unsigned long rate = 0;
    bool locked = false;
    ASSERT_EQ(card.getSamplingRate(&rate, &locked), Success);
    // 3 reads the rate and 38 the locked rate; the two being equal here goes with the lock being
    // reported.
    EXPECT_EQ(sent(), (std::vector<uint32_t>{3, 38}));
    EXPECT_EQ(rate, 96000u);
    EXPECT_TRUE(locked);

    // When 38 fails, the lock output becomes false and the rate is left alone, although its own
    // read succeeded. When 3 fails, the rate becomes 0 and the lock output is left alone.
    fake.failing = {38};
    rate = 5;
    EXPECT_EQ(card.getSamplingRate(&rate, &locked), IoctlFailed);
    EXPECT_EQ(rate, 5u);
    EXPECT_FALSE(locked);
    fake.failing = {3};
    // Set to true so that an unwanted write of false would be noticed.
    locked = true;
    EXPECT_EQ(card.getSamplingRate(&rate, &locked), IoctlFailed);
    EXPECT_EQ(rate, 0u);
    EXPECT_TRUE(locked);
    fake.failing.clear();

    fake.clearLog();
    EXPECT_EQ(card.lockSamplingRate(44100), Success);
    ASSERT_EQ(fake.log.size(), 1u);
    EXPECT_EQ(fake.log[0].command, 26u);
    EXPECT_EQ(fake.log[0].arg0, 44100u);
    for (unsigned long bad : {44000ul, 0ul, 200000ul})
        EXPECT_EQ(card.lockSamplingRate(bad), InvalidParameter) << bad;
    // Still only the request for 44100: the unsupported rates never reached the card.
    EXPECT_EQ(fake.log.size(), 1u);
    fake.streamOpen = true;
    // 48000 is a valid rate, so the request goes out and it is the card that refuses it while a
    // stream is open. Unlocking is still accepted in that state.
    EXPECT_EQ(card.lockSamplingRate(48000), IoctlFailed);
    EXPECT_EQ(card.unlockSamplingRate(), Success);
    EXPECT_EQ(fake.lockedRate, 0u);
}

// The period is latency x 1000 / rate in floating point: 96 x 1000 / 8000 = 12 ms. The last row
// has a rate of 0, which must give 0 and not a division by zero.
TEST_F(CardOps, LatencyPeriodInMilliseconds)
{
    const struct {
        uint32_t latency, rate;
        double ms;
    } cases[] = {
        {16, 48000, 1.0 / 3.0},  // integer division would give 0
        {96, 8000, 12.0},
        {96, 44100, 2.1768707},
        {8192, 8000, 1024.0},
        {0xFFFFFFFF, 8000, 536870911.875},  // latency x 1000 does not fit in 32 bits
        {96, 0, 0.0},
    };
    for (auto c : cases) {
        fake.latency = c.latency;
        fake.rate = c.rate;
        EXPECT_NEAR(card.getHwLatencyPeriod(), c.ms, 1e-6) << c.latency << " at " << c.rate;
    }
    unsigned long latency = 0;
    EXPECT_EQ(card.getHwLatency(&latency), Success);
    // Left over from the last row of the table.
    EXPECT_EQ(latency, 96u);
}

// Runs the clock record through each way the current clock can be reported: an external source,
// the internal clock and a code out of range.
TEST_F(CardOps, ClockStates)
{
    fake.available = {true, false, true, true};
    fake.locked = {true, false, false, true};
    // The internal clock's own entry says 48000 while the sampling rate is 96000, so the test can
    // tell which of the two was used.
    fake.frequency = {44100, 0, 0, 48000};
    fake.rate = 96000;
    // Clocks 0 and 2 take the frequency of their source, 44100 and 0. Clock 3 takes the sampling
    // rate, 96000. The unknown 7 is returned as 4 and leaves the frequency field unwritten.
    const struct {
        uint32_t reported, current, frequency;
    } cases[] = {{0, 0, 44100}, {2, 2, 0}, {3, 3, 96000}, {7, 4, 12345}};
    for (auto c : cases) {
        fake.currentClock = c.reported;
        fake.clearLog();
        CardClockStates_ s{};
        // A value no source has; it survives only in the row where no frequency is written.
        s.currentFrequency = 12345;
        ASSERT_EQ(card.getCardClockStates(&s), Success);
        // 20 and 21 are sent once for each of the four sources, followed by 19 for the current
        // clock.
        std::vector<uint32_t> expected = {20, 21, 20, 21, 20, 21, 20, 21, 19};
        // Only the internal clock needs the sampling rate, so only then do its two requests
        // follow.
        if (c.reported == 3)
            expected.insert(expected.end(), {3, 38});
        EXPECT_EQ(sent(), expected);
        EXPECT_EQ(s.currentClock, c.current);
        EXPECT_EQ(s.currentFrequency, c.frequency) << c.reported;
        EXPECT_STREQ(s.syncSource[1].name, "AES11 reference input");
        EXPECT_TRUE(s.syncSource[2].available);
        EXPECT_FALSE(s.syncSource[2].locked);
        EXPECT_EQ(s.syncSource[0].frequency, 44100u);
    }
    // The internal clock's rate read may fail without failing the states.
    fake.currentClock = 3;
    fake.failing = {3};
    CardClockStates_ s{};
    EXPECT_EQ(card.getCardClockStates(&s), Success);
    // The failed read yields 0 as the frequency, while the call as a whole still succeeds.
    EXPECT_EQ(s.currentFrequency, 0u);
}

TEST_F(CardOps, ClockPriorities)
{
    fake.priorities = {2, 0, 3};
    CardClockPriorities_ p{};
    ASSERT_EQ(card.getClockPrioritiesCode(&p), Success);
    EXPECT_EQ((std::vector<int>{p.first, p.second, p.third}), (std::vector<int>{2, 0, 3}));
    EXPECT_STREQ(card.getClockPriorityName(1), "AES11 reference input");
    EXPECT_STREQ(card.getClockPriorityName(4), "Unknown clock priority");
    // Cut to 32 bits this index would be 1 and return a valid name, so the range check must use
    // the full size_t.
    EXPECT_STREQ(card.getClockPriorityName(size_t(1) << 32 | 1), "Unknown clock priority");

    // The rows fall into three groups: accepted and stored, refused before any request, and sent
    // but refused by the card. A 4 is allowed in the second and third place, where it reaches the
    // card as 3, but not in the first. A 6 is out of range in the second and third place alike.
    const struct {
        CardClockPriorities_ in;
        OstrelErrorCode_ result;
        bool sent;
        std::array<uint8_t, 3> stored;
    } cases[] = {
        {{3, 4, 4}, Success, true, {3, 3, 3}},
        {{0, 1, 2}, Success, true, {0, 1, 2}},
        {{0, 5, 1}, InvalidClockPriorities, false, {}},
        {{4, 0, 0}, InvalidParameter, false, {}},
        {{0, 6, 0}, InvalidParameter, false, {}},
        {{0, 1, 6}, InvalidParameter, false, {}},
        {{0, 5, 3}, IoctlFailed, true, {}},  // let through; the card refuses the 5
        {{0, 1, 5}, IoctlFailed, true, {}},
    };
    for (auto c : cases) {
        fake.clearLog();
        // No row stores a 9, so the values compared below must come from this call.
        fake.priorities = {9, 9, 9};
        EXPECT_EQ(card.setClockPriorities(c.in), c.result) << int(c.in.first) << int(c.in.second) << int(c.in.third);
        EXPECT_EQ(fake.log.size(), c.sent ? 1u : 0u);
        // The other rows leave stored empty, so there is nothing to compare for them.
        if (c.result == Success) {
            EXPECT_EQ(fake.priorities, c.stored);
        }
    }
}

// Inputs and outputs share command 9, told apart by its first argument; the index follows in the
// second.
TEST_F(CardOps, Gpio)
{
    // Only input 1 is on, so a read of the wrong index would return false.
    fake.gpi = {0, 1};
    bool on = false;
    EXPECT_EQ(card.getGpiStatus(1, &on), Success);
    EXPECT_TRUE(on);
    ASSERT_EQ(fake.log.size(), 1u);
    EXPECT_EQ(fake.log[0].command, 9u);
    // Kind 1 is an input.
    EXPECT_EQ(fake.log[0].arg0, 1u);
    EXPECT_EQ(fake.log[0].arg1, 1u);

    EXPECT_EQ(card.setGpoStatus(1, true), Success);
    EXPECT_EQ(fake.gpo[1], 1u);
    EXPECT_EQ(card.getGpoStatus(1, &on), Success);
    EXPECT_TRUE(on);
    EXPECT_EQ(fake.log.back().arg0, 0u);  // kind 0: an output

    fake.clearLog();
    // The card has two inputs and two outputs, so 2 is the first index past the end. The counts
    // are known from the listing, which is why these calls are refused without a request.
    EXPECT_EQ(card.getGpiStatus(2, &on), InvalidParameter);
    EXPECT_EQ(card.getGpoStatus(2, &on), InvalidParameter);
    EXPECT_EQ(card.setGpoStatus(2, true), InvalidParameter);
    EXPECT_TRUE(sent().empty());
}

TEST_F(CardOps, ConverterIntercardAndStartupConfig)
{
    EXPECT_EQ(card.setAsrc(true), Success);
    bool on = false;
    EXPECT_EQ(card.getAsrc(&on), Success);
    EXPECT_TRUE(on);

    // An odd starting value shows that the failed call does not write its output.
    OstrelIntercardSyncCode_ code = OstrelIntercardSyncCode_(7);
    EXPECT_EQ(card.getIntercardSyncCode(&code), IoctlFailed);  // the driver has no command 17
    EXPECT_EQ(code, 7);
    // This method returns only text, so the failed request turns into the generic name.
    EXPECT_STREQ(card.getIntercardSyncStatus(), "Unknown intercard status");
    fake.clearLog();
    EXPECT_EQ(card.setIntercardStatus(IntercardSlave), Success);
    // Setting the intercard status reports success without sending anything to the card.
    EXPECT_TRUE(sent().empty());

    EXPECT_EQ(card.resetStartupConfig(), Success);
    EXPECT_EQ(sent(), (std::vector<uint32_t>{40}));
}

// Checks the threshold on its way to the card and back, together with the ends of its range.
TEST_F(CardOps, ClipThreshold)
{
    EXPECT_EQ(card.setClipThreshold(0.0f), Success);
    EXPECT_EQ(fake.log.back().command, 36u);
    // Full scale is 2^31 and the register holds one less for 0 dB.
    EXPECT_EQ(fake.log.back().arg0, 0x7FFFFFFFu);
    float dB = 5;
    EXPECT_EQ(card.getClipThreshold(&dB), Success);
    EXPECT_NEAR(dB, 0.0f, 1e-6);

    EXPECT_EQ(card.setClipThreshold(24.0f), Success);
    // 24 dB is far past what 32 bits can hold, so the largest value is stored.
    EXPECT_EQ(fake.clipThreshold, 0xFFFFFFFFu);
    fake.clearLog();
    EXPECT_EQ(card.setClipThreshold(std::nanf("")), InvalidParameter);
    // NaN has no register value, so it is refused before a request is made.
    EXPECT_TRUE(sent().empty());
}

// Gives all 16 channels the same full-scale peak and a different gain, so the side that is
// computed can be recognised by its distance from the measured one.
TEST_F(CardOps, ChannelIndicators)
{
    for (uint32_t i = 0; i < 16; ++i)
        fake.meters[i] = {0, 0x7FFFFFFF, 1, 901 + 10 * i};  // gain i dB
    fake.meters[3].accumulator = 0;
    fake.clipThreshold = 0x7FFFFFFF;
    card_channel_indicators_ r[16];
    ASSERT_EQ(card.getChannelsIndicators(16, r), Success);
    // 35 fetches the records and 37 the clip threshold, which the computed clip flags need.
    ASSERT_EQ(sent(), (std::vector<uint32_t>{35, 37}));
    EXPECT_EQ(fake.log[0].arg0, 16u);
    EXPECT_NE(fake.log[0].arg2, 0u);

    // channel 0: gain code 901, pre and post equal
    EXPECT_EQ(r[0].preVu, r[0].postVu);
    // A gain of 0 dB changes nothing, so an exact comparison is possible here.
    EXPECT_EQ(r[0].prePeak, r[0].postPeak);
    EXPECT_TRUE(r[0].preClip);
    // An accumulator of 0 is silence and reads as minus infinity, not as an error.
    EXPECT_EQ(r[3].preVu, -INFINITY);
    // channels 0-7 (the card's four inputs and four outputs) are measured before their gain
    EXPECT_NEAR(r[5].postPeak, r[5].prePeak + 5.0f, 1e-4);
    // The computed peak is 0 + 5 = 5 dB, above the threshold of 0 dB, so the flag is set.
    EXPECT_TRUE(r[5].postClip);
    // channels 8-15 after it
    EXPECT_NEAR(r[9].prePeak, r[9].postPeak - 9.0f, 1e-4);
    EXPECT_TRUE(r[9].postClip);
    // The pre-gain peak is 0 - 9 = -9 dB, below the threshold, so the computed flag is clear even
    // though the driver's own flag, used for the post side, is set.
    EXPECT_FALSE(r[9].preClip);

    // Either request failing fails the whole call, even when the records themselves were read.
    fake.failing = {37};
    EXPECT_EQ(card.getChannelsIndicators(16, r), IoctlFailed);
    fake.failing = {35};
    EXPECT_EQ(card.getChannelsIndicators(16, r), IoctlFailed);
    // 35 is still set to fail, so this code shows that the memory is reserved before the request
    // is sent. The count must not be able to wrap into a small buffer or throw out of the call.
    EXPECT_EQ(card.getChannelsIndicators(~0ul, r), MemoryAllocationFailed);
}

// Both records gather the results of many single getters, so a few fields from each getter are
// enough to show that the values land in the right place.
TEST_F(CardOps, DescriptionAndStatusRecords)
{
    fake.serial = 42;
    Card c(2, fake.handle());
    c.fill();
    cardDesc_ d{};
    ASSERT_EQ(c.getCardDesc(&d), Success);
    EXPECT_EQ(d.index, 2u);
    EXPECT_EQ(d.modelCode, uint32_t(OSTREL_K1));
    EXPECT_STREQ(d.modelName, "Ostrel-K1");
    EXPECT_STREQ(d.serialNumber, "42");
    EXPECT_EQ(d.pci.deviceId, 0x7021);
    EXPECT_EQ((std::vector<uint64_t>{d.globalInputs, d.analogInputs, d.aesInputs, d.madiInputs, d.globalOutputs,
                                     d.analogOutputs, d.aesOutputs, d.madiOutputs, d.gpiAmount, d.gpoAmount}),
              (std::vector<uint64_t>{4, 2, 2, 0, 4, 2, 2, 0, 2, 2}));
    EXPECT_EQ(d.hwUnits.fpgaBuild, 231u);
    EXPECT_EQ(d.clocks.currentClock, 3u);
    // The current clock is 3, the internal one, so this is the sampling rate.
    EXPECT_EQ(d.clocks.currentFrequency, 48000u);

    // Inputs and outputs get opposite patterns, so mixing up the two arrays would be noticed.
    fake.gpi = {1, 0};
    fake.gpo = {0, 1};
    fake.asrc = true;
    fake.latency = 32;
    cardStatus_ s{};
    ASSERT_EQ(c.getCardStatus(&s), Success);
    EXPECT_EQ(s.samplingRate, 48000u);
    EXPECT_FALSE(s.samplingRateLocked);
    EXPECT_EQ(s.hwLatency, 32u);
    EXPECT_EQ(s.priorities.third, 3);
    EXPECT_TRUE(s.gpi[0]);
    EXPECT_FALSE(s.gpi[1]);
    EXPECT_TRUE(s.gpo[1]);
    EXPECT_TRUE(s.asrc);

    // The first failing step's code ends each record.
    fake.failing = {24};
    EXPECT_EQ(c.getCardDesc(&d), IoctlFailed);
    // This replaces the earlier set, so 24 works again and only 30 makes the status fail.
    fake.failing = {30};
    EXPECT_EQ(c.getCardStatus(&s), IoctlFailed);
    fake.failing = {};
    fake.serial = 123456789012;  // a fresh card's serial of 12 characters still fits a description
    // The serial is kept from the listing, so the changed value needs a new Card and its own
    // fill().
    Card twelve(0, fake.handle());
    twelve.fill();
    EXPECT_EQ(twelve.getCardDesc(&d), Success);
    EXPECT_STREQ(d.serialNumber, "123456789012");
}

TEST_F(CardOps, MovingACardMovesItsHandle)
{
    Card a(0, fake.handle());
    Card b(std::move(a));
    EXPECT_EQ(b.getHandle(), fake.handle());
    // The handle leaves the source of the move, so only one Card refers to the device afterwards.
    EXPECT_EQ(a.getHandle(), INVALID_HANDLE_VALUE);
    unsigned long bus = 0;
    EXPECT_EQ(b.getBusNumber(&bus), Success);
    // A moved-from card can still be called: its requests fail with the usual code and do not
    // reach the device.
    EXPECT_EQ(a.getBusNumber(&bus), IoctlFailed);
}

}  // namespace
