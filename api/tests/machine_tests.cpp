// The library against a running ostrel-machine with simulated cards:
// discovery, every card operation, the error paths, firmware and
// production data in the cards' flash, and the level indicators of known
// signals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "bitstream_file.h"
#include "command.h"
#include "levels.h"
#include "machine_session.h"

using namespace Ostrel;
using namespace Ostrel::Enum;
using quillane_test::bitstream;
using quillane_test::MachineSession;

namespace {

constexpr uint32_t kGuard = 0x5EED1234;

// The process id in the name keeps test runs of other build trees off the
// same file.
std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::string path =
        (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "-" + name)).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
}

// `n` bytes of the card's flash at `address`, read page by page with the
// driver's read command.
std::vector<uint8_t> readFlash(const Card& card, uint32_t address, size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t at = 0; at < n; at += ostrel::kFlashPageSize) {
        uint32_t length = uint32_t(std::min<size_t>(ostrel::kFlashPageSize, n - at));
        detail::CommandRequest request = detail::makeRequest(ostrel::CmdReadFlash, address + uint32_t(at), length);
        request.buffer = uint64_t(uintptr_t(bytes.data() + at));
        detail::CommandReply reply;
        EXPECT_TRUE(detail::sendCommand(card.getHandle(), request, reply)) << std::hex << address + at;
    }
    return bytes;
}

// What the card's meters measured over consecutive windows, summed.
struct MeterSum {
    uint32_t samples = 0;  // the card's sample counter over the windows
    std::array<uint32_t, 16> accumulator{}, peak{};
};

// The meters over exactly `windows` windows of `frames` samples: the card's
// clock is held, so that no frame passes between the counter and meter reads
// of one command, and stepped between the commands.
MeterSum measureMeters(MachineSession& m, const Card& card, unsigned windows, uint32_t frames)
{
    auto readWindow = [&](MeterSum& sum) {
        detail::IndicatorRecord records[16] = {};
        detail::CommandRequest request = detail::makeRequest(ostrel::CmdGetChannelIndicators, 16);
        request.arg2 = uint64_t(uintptr_t(records));
        detail::CommandReply reply;
        if (!detail::sendCommand(card.getHandle(), request, reply))
            return false;
        sum.samples += reply.u32(8);
        for (size_t i = 0; i < 16; ++i) {
            sum.accumulator[i] += records[i].accumulator;
            sum.peak[i] = std::max(sum.peak[i], records[i].peak);
        }
        return true;
    };
    MeterSum sum, discarded;
    m.control("clock 0 hold");
    EXPECT_TRUE(readWindow(discarded));  // closes the window running since the last read
    for (unsigned w = 0; w < windows; ++w) {
        m.control("clock 0 step " + std::to_string(frames));
        EXPECT_TRUE(readWindow(sum));
    }
    m.control("clock 0 run");
    EXPECT_EQ(sum.samples, uint64_t(windows) * frames) << "the windows are the frames stepped";
    return sum;
}

std::string serialOf(const ICard& card)
{
    char s[32] = {};
    EXPECT_EQ(card.getSerialNumber(s, sizeof s), Success);
    return s;
}

TEST(ApiMachine, NoCard)
{
    MachineSession m({});
    ASSERT_TRUE(m.ready());
    ISystem& s = m.api();
    EXPECT_EQ(s.getAmount(), 0u);
    EXPECT_FALSE(s.isCardIndexValid(0));
    EXPECT_THROW(s[0], std::out_of_range);
}

TEST(ApiMachine, FindsBothCardsInSlotOrder)
{
    MachineSession m({"k1-mic", "k1"});
    ASSERT_TRUE(m.ready());
    ISystem& s = m.api();
    ASSERT_EQ(s.getAmount(), 2u);
    EXPECT_TRUE(s.isCardIndexValid(1));
    EXPECT_FALSE(s.isCardIndexValid(2));
    for (size_t i = 0; i < 2; ++i) {
        Card& c = s[i];
        EXPECT_EQ(c.getCardIndex(), i);
        EXPECT_EQ(c.getModelCode(), OSTREL_K1);
        EXPECT_STREQ(c.getModelName(), "Ostrel-K1");
        EXPECT_EQ(c.getAnalogInputAmount(), 2u);
        EXPECT_EQ(c.getAesInputAmount(), 2u);
        EXPECT_EQ(c.getMadiOutputAmount(), 0u);
        size_t gpi = 0, gpo = 0;
        c.getGpiAmount(&gpi);
        c.getGpoAmount(&gpo);
        EXPECT_EQ(gpi, 2u);
        EXPECT_EQ(gpo, 2u);
    }
    EXPECT_TRUE(s[0].isMIC());
    EXPECT_FALSE(s[1].isMIC());
    std::string serial0 = serialOf(s[0]), serial1 = serialOf(s[1]);
    EXPECT_EQ(serial0.size(), 12u);
    EXPECT_NE(serial0, serial1);

    // A second update finds the same cards, with working handles.
    s.update();
    ASSERT_EQ(s.getAmount(), 2u);
    EXPECT_EQ(serialOf(s[0]), serial0);
    EXPECT_EQ(serialOf(s[1]), serial1);
    EXPECT_TRUE(s[0].isMIC());
}

TEST(ApiMachine, DescriptionAndStatus)
{
    MachineSession m({"k1-mic"});
    ASSERT_TRUE(m.ready());
    Card& c = m.api()[0];
    cardDesc_ d{};
    ASSERT_EQ(c.getCardDesc(&d), Success);
    EXPECT_EQ(d.modelCode, uint32_t(OSTREL_K1));
    EXPECT_EQ(d.pci.vendorId, 0x10EE);
    EXPECT_EQ(d.pci.deviceId, 0x7024);
    EXPECT_EQ(d.globalInputs, 4u);
    EXPECT_EQ(d.hwUnits.fpgaBuild, 231u);
    EXPECT_FALSE(d.hwUnits.factoryBoot);
    EXPECT_EQ(d.clocks.currentClock, 3u);
    EXPECT_EQ(d.clocks.currentFrequency, 48000u);
    EXPECT_TRUE(d.clocks.syncSource[3].available);
    EXPECT_FALSE(d.clocks.syncSource[0].available);

    cardStatus_ st{};
    ASSERT_EQ(c.getCardStatus(&st), Success);
    EXPECT_EQ(st.samplingRate, 48000u);
    EXPECT_FALSE(st.samplingRateLocked);
    EXPECT_EQ(st.hwLatency, 16u);
    EXPECT_EQ(st.priorities.first, 3);  // the card's power-on list: internal, word clock, AES11
    EXPECT_EQ(st.priorities.second, 0);
    EXPECT_EQ(st.priorities.third, 1);
    EXPECT_STREQ(st.serialNumber, d.serialNumber);

    unsigned long bus = 0;
    EXPECT_EQ(c.getBusNumber(&bus), Success);
    EXPECT_EQ(bus, 1u);
    EXPECT_NEAR(c.getHwLatencyPeriod(), 1.0 / 3.0, 1e-9);  // 16 samples at 48 kHz
    OstrelIntercardSyncCode_ code = IntercardSlave;
    EXPECT_EQ(c.getIntercardSyncCode(&code), IoctlFailed);
    EXPECT_EQ(code, IntercardSlave);
    EXPECT_STREQ(c.getIntercardSyncStatus(), "Unknown intercard status");
}

TEST(ApiMachine, SettingsTheCardAccepts)
{
    MachineSession m({"k1-mic"});
    ASSERT_TRUE(m.ready());
    Card& c = m.api()[0];
    unsigned long rate = 0;
    bool locked = false;

    EXPECT_EQ(c.lockSamplingRate(96000), Success);
    ASSERT_EQ(c.getSamplingRate(&rate, &locked), Success);
    EXPECT_EQ(rate, 96000u);
    EXPECT_TRUE(locked);
    EXPECT_EQ(c.lockSamplingRate(44000), InvalidParameter);
    EXPECT_EQ(c.unlockSamplingRate(), Success);
    ASSERT_EQ(c.getSamplingRate(&rate, &locked), Success);
    EXPECT_FALSE(locked);

    bool on = false;
    EXPECT_EQ(c.setAsrc(true), Success);
    EXPECT_EQ(c.getAsrc(&on), Success);
    EXPECT_TRUE(on);
    EXPECT_EQ(c.setAsrc(false), Success);
    EXPECT_EQ(c.getAsrc(&on), Success);
    EXPECT_FALSE(on);

    float dB = 1;
    EXPECT_EQ(c.setClipThreshold(0.0f), Success);
    EXPECT_EQ(c.getClipThreshold(&dB), Success);
    EXPECT_NEAR(dB, 0.0f, 1e-6);
    EXPECT_EQ(c.setClipThreshold(-6.0f), Success);
    EXPECT_EQ(c.getClipThreshold(&dB), Success);
    EXPECT_NEAR(dB, -6.0f, 1e-3);

    EXPECT_EQ(c.setGpoStatus(1, true), Success);
    EXPECT_EQ(c.getGpoStatus(1, &on), Success);
    EXPECT_TRUE(on);
    EXPECT_EQ(c.getGpoStatus(0, &on), Success);
    EXPECT_FALSE(on);
    m.control("gpi 0 1 1");
    EXPECT_EQ(c.getGpiStatus(1, &on), Success);
    EXPECT_TRUE(on);
    EXPECT_EQ(c.getGpiStatus(2, &on), InvalidParameter);

    EXPECT_EQ(c.resetStartupConfig(), Success);
}

TEST(ApiMachine, ClockSourcesAndPriorities)
{
    MachineSession m({"k1"});
    ASSERT_TRUE(m.ready());
    Card& c = m.api()[0];
    EXPECT_EQ(c.setClockPriorities({0, 4, 4}), Success);  // word clock, then internal
    CardClockPriorities_ p{};
    ASSERT_EQ(c.getClockPrioritiesCode(&p), Success);
    EXPECT_EQ((std::vector<int>{p.first, p.second, p.third}), (std::vector<int>{0, 3, 3}));
    EXPECT_EQ(c.setClockPriorities({0, 5, 1}), InvalidClockPriorities);
    EXPECT_EQ(c.setClockPriorities({0, 5, 3}), IoctlFailed);  // the driver refuses code 5

    // The card chooses its source when the signal arrives: the first reading
    // after the control command shows the word clock.
    m.control("sync 0 0 44100");
    CardClockStates_ s{};
    ASSERT_EQ(c.getCardClockStates(&s), Success);
    EXPECT_EQ(s.currentClock, 0u);
    EXPECT_EQ(s.currentFrequency, 44100u);
    EXPECT_TRUE(s.syncSource[0].available);
    EXPECT_TRUE(s.syncSource[0].locked);
    EXPECT_EQ(s.syncSource[0].frequency, 44100u);
}

TEST(ApiMachine, IndicatorsOfKnownSignals)
{
    MachineSession m({"k1-mic,in0=sine:1000:0,in2=sine:1000:-6"});
    ASSERT_TRUE(m.ready());
    Card& c = m.api()[0];

    // Levels over 300 ms of the card's samples (three windows of 100 ms), in
    // the library's arithmetic.
    // A sine's VU level is its RMS level: full scale reads 20 log10(1/sqrt 2)
    // = -3.01 dB, -6 dBFS reads -9.01 dB; peaks read the amplitude. Meter
    // channel 4 is physical input 0, channel 6 input 2.
    MeterSum sum = measureMeters(m, c, 3, 4800);
    const struct {
        int channel;
        float vu, peak;
    } sines[] = {{4, -3.01f, 0.0f}, {6, -9.01f, -6.0f}};
    for (auto s : sines) {
        EXPECT_NEAR(detail::vuLevel(sum.accumulator[s.channel], sum.samples), s.vu, 0.05) << s.channel;
        EXPECT_NEAR(detail::peakLevel(sum.peak[s.channel]), s.peak, 0.05) << s.channel;
    }

    // The library's records: unit gain, and input 1 carries silence, the floor.
    card_channel_indicators_ r[16];
    ASSERT_EQ(c.getChannelsIndicators(16, r), Success);
    EXPECT_EQ(r[4].preVu, r[4].postVu);
    EXPECT_EQ(r[4].prePeak, r[4].postPeak);
    EXPECT_EQ(r[5].preVu, -INFINITY);
    EXPECT_EQ(r[5].prePeak, -INFINITY);
    EXPECT_FALSE(r[5].preClip);
}

TEST(ApiMachine, RefusedCommands)
{
    MachineSession m({"k1"});
    ASSERT_TRUE(m.ready());
    Card& c = m.api()[0];
    // The microcontroller refuses its page commands: the flash is out of reach.
    m.control("fault 0 mcu refuse");
    EXPECT_EQ(c.resetStartupConfig(), IoctlFailed);
    std::string image = writeFile("quillane-fw-refused.bit", bitstream(5000));
    EXPECT_EQ(c.updateFirmware(image.c_str()), FlashLocked);
    std::filesystem::remove(image);
    m.control("fault 0 mcu ok");
    EXPECT_EQ(c.resetStartupConfig(), Success);
    // Commands the driver does not know, and values it does not take.
    OstrelIntercardSyncCode_ code = IntercardSlave;
    EXPECT_EQ(c.getIntercardSyncCode(&code), IoctlFailed);
    EXPECT_EQ(c.setClockPriorities({0, 1, 5}), IoctlFailed);
}

TEST(ApiMachine, RemovedCard)
{
    MachineSession m({"k1-mic", "k1"});
    ASSERT_TRUE(m.ready());
    ISystem& s = m.api();
    ASSERT_EQ(s.getAmount(), 2u);
    m.control("remove 1");
    unsigned long bus = 0;
    EXPECT_EQ(s[1].getBusNumber(&bus), IoctlFailed);
    EXPECT_EQ(bus, 0u);
    cardStatus_ st{};
    EXPECT_EQ(s[1].getCardStatus(&st), IoctlFailed);
    EXPECT_EQ(s[0].getBusNumber(&bus), Success);
    s.update();
    ASSERT_EQ(s.getAmount(), 1u);
    EXPECT_TRUE(s[0].isMIC());
}

TEST(ApiMachine, ManyCardsKeepWorkingHandles)
{
    std::vector<std::string> cards(17, "k1");
    MachineSession m(cards);
    ASSERT_TRUE(m.ready());
    ISystem& s = m.api();
    ASSERT_EQ(s.getAmount(), 17u);
    for (size_t i = 0; i < 17; ++i) {
        unsigned long bus = 0;
        EXPECT_EQ(s[i].getBusNumber(&bus), Success) << i;
        EXPECT_EQ(s[i].getCardIndex(), i);
    }
}

TEST(ApiMachine, FirmwareUpdate)
{
    MachineSession m({"k1"});
    ASSERT_TRUE(m.ready());
    Card& c = m.api()[0];
    std::string good = writeFile("quillane-fw-good.bit", bitstream(10000));
    std::vector<uint8_t> badSync = bitstream(52);
    badSync[49] = 0;
    std::string empty = writeFile("quillane-fw-empty.bit", {});
    std::string shortFile = writeFile("quillane-fw-short.bit", bitstream(51));
    std::string wrong = writeFile("quillane-fw-sync.bit", badSync);

    EXPECT_EQ(c.updateFirmware(empty.c_str()), InvalidFirmwareFile);
    EXPECT_EQ(c.updateFirmware(shortFile.c_str()), FirmwareTransferFailed);
    EXPECT_EQ(c.updateFirmware(wrong.c_str()), InvalidFirmwareFile);
    EXPECT_EQ(c.updateFirmware("/nonexistent/image.bit"), FileOpenFailed);
    EXPECT_EQ(c.updateFirmware(good.c_str()), Success);  // three chunks, each read back

    m.control("fault 0 flash fail");
    EXPECT_EQ(c.updateFirmware(good.c_str()), FlashLocked);
    m.control("fault 0 flash ok");
    EXPECT_EQ(c.updateFirmware(good.c_str()), Success);

    // One byte more than the firmware area (0x400000 to the start-up
    // configuration page at 0x618000): refused with the flash untouched.
    std::vector<uint8_t> startup = readFlash(c, 0x618000, 4096);
    std::vector<uint8_t> oversized = bitstream(0x218001);
    oversized[100] ^= 0xFF;  // differs from the image in place
    std::string tooLarge = writeFile("quillane-fw-too-large.bit", oversized);
    EXPECT_EQ(c.updateFirmware(tooLarge.c_str()), InvalidFirmwareFile);
    EXPECT_EQ(readFlash(c, 0x400000, 10000), bitstream(10000));
    EXPECT_EQ(readFlash(c, 0x618000, 4096), startup);
    for (auto* p : {&good, &empty, &shortFile, &wrong, &tooLarge})
        std::filesystem::remove(*p);
}

TEST(ApiMachine, ProductionData)
{
    MachineSession m({"k1"}, {"--flash-guard", std::to_string(kGuard)});
    ASSERT_TRUE(m.ready());
    ISystem& s = m.api();
    std::string before = serialOf(s[0]);
    EXPECT_EQ(s[0].updateProdData({kGuard + 1, 987654321, 7, 8}), ProdDataUpdateFailed);
    s.update();
    EXPECT_EQ(serialOf(s[0]), before);

    EXPECT_EQ(s[0].updateProdData({kGuard, 987654321, 7, 8}), Success);
    s.update();
    EXPECT_EQ(serialOf(s[0]), "987654321");
}

TEST(ApiMachine, ThirteenDigitSerialKeepsTwelve)
{
    MachineSession m({"k1,serial=1099511627775"});
    ASSERT_TRUE(m.ready());
    EXPECT_EQ(serialOf(m.api()[0]), "109951162777");
}

}  // namespace
