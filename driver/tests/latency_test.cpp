// The hardware latency chosen at start-up from the PCIe transfer sizes, the
// channel count and the processor.
#include <gtest/gtest.h>

#include "card_rig.h"
#include "control/driver_latency.h"
#include "nthost/cpu.h"
#include "nthost/log.h"

using namespace rig;

namespace {

// Starts a card under a faked processor and simulated PCIe settings and checks the frames per
// descriptor it settles on. The parameterised test reads the result through command 2 and through
// latencyInfo(), and both must agree. Two further tests check the log lines that name the inputs
// and call the processor probe directly. The processor is faked before start(), because the
// latency is chosen there.
struct LatencyCase {
    const char* vendor;
    unsigned family, model;
    unsigned modelCode;  // 2 K1, 1 64-channel
    unsigned payloadCode, readRequestCode;
    ULONG frames;
};

// Readable case names in the test list.
void PrintTo(const LatencyCase& c, std::ostream* os)
{
    *os << c.vendor << " family " << c.family << " model " << c.model << ", card model " << c.modelCode
        << ", payload code " << c.payloadCode << ", read request code " << c.readRequestCode << " -> " << c.frames;
}

// Carries only the parameter; the rig is built in the test body because its configuration depends
// on the case.
class DriverLatency : public ::testing::TestWithParam<LatencyCase> {};

TEST_P(DriverLatency, FramesPerDescriptor)
{
    const LatencyCase& c = GetParam();
    LayerScope layer;
    nthost::cpu::fake(c.vendor, c.family, c.model);
    sim::CardConfig config;
    config.modelCode = c.modelCode;
    config.payloadCode = c.payloadCode;
    config.readRequestCode = c.readRequestCode;
    CardRig rig{config};
    ASSERT_EQ(rig.start(), STATUS_SUCCESS);
    Reply r = rig.send(2);
    ASSERT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(r.u32(8), c.frames);
    CardLatencyInfo info = {};
    ASSERT_EQ(rig.card()->latencyInfo(&info), STATUS_SUCCESS);
    EXPECT_EQ(info.fifoSize, c.frames);
    EXPECT_EQ(info.chipsetDelay, 1u);
    EXPECT_EQ(info.codecDelay, 1u);
}

// For the K1 rows, a recent processor gets 8 frames for a 128-byte payload and 16 for 256 bytes,
// and an old one four times as many: 16 x 4 = 64. A payload of 1024 bytes gives 64 x 4 = 256,
// which is cut to 96.
INSTANTIATE_TEST_SUITE_P(
    Examples, DriverLatency,
    ::testing::Values(LatencyCase{"GenuineIntel", 6, 62, 2, 0, 2, 32},   // old Intel, 128-byte payload: 8 x 4
                      LatencyCase{"GenuineIntel", 6, 94, 2, 0, 2, 8},    // recent Intel
                      LatencyCase{"GenuineIntel", 6, 94, 2, 1, 2, 16},   // 256-byte payload
                      LatencyCase{"GenuineIntel", 6, 62, 2, 1, 2, 64},
                      LatencyCase{"GenuineIntel", 6, 62, 2, 3, 2, 96},   // 1024-byte payload, old: 256, clamped
                      LatencyCase{"GenuineIntel", 7, 10, 2, 1, 2, 16},   // family 7 is not old
                      LatencyCase{"AuthenticAMD", 16, 2, 2, 1, 2, 64},   // AMD family 0x10: old
                      LatencyCase{"AuthenticAMD", 23, 1, 2, 1, 2, 16},   // AMD family 0x17: not old
                      LatencyCase{"CentaurHauls", 6, 94, 2, 1, 2, 64},   // neither vendor: old
                      LatencyCase{"GenuineIntel", 6, 94, 1, 0, 2, 8},    // 64 channels: read request 512 -> 2 -> 8
                      LatencyCase{"GenuineIntel", 6, 94, 1, 0, 0, 16},   // 64 channels: both too small -> 16
                      LatencyCase{"GenuineIntel", 6, 62, 1, 0, 0, 64}));

TEST(DriverLatencyLog, NamesTheInputsAndTheVerdict)
{
    LayerScope layer;
    nthost::cpu::fake("GenuineIntel", 6, 62);
    sim::CardConfig config = k1Config();
    config.payloadCode = 0;
    config.readRequestCode = 2;
    CardRig rig{config};
    ASSERT_EQ(rig.start(), STATUS_SUCCESS);
    EXPECT_TRUE(nthost::log::contains("isOnOldCPU() Found INTEL CPU Family: 6 Model 62"));
    // The size codes are printed as bytes, 128 shifted left by the code: 0 gives 128B and 2 gives
    // 512B.
    EXPECT_TRUE(nthost::log::contains("::OstrelCard::computeDriverLatency(): PCI Payload : 128B, Max read request: 512B, "
                                      "ChannelQty: 4 , OLD CPU => Latency = 32 Periods"));
    EXPECT_TRUE(nthost::log::contains("current latencies: 32 periods - 20 buffers in each ring"));
}

TEST(ProcessorProbe, ReadsFamilyAndModelAsTheDriverEncodesThem)
{
    LayerScope layer;
    nthost::cpu::fake("AuthenticAMD", 25, 0x21);  // extended family 10, model 0x21
    // Cleared so that the line found below can only come from the next call.
    nthost::log::clear();
    EXPECT_FALSE(isOnOldCPU());
    EXPECT_TRUE(nthost::log::contains("isOnOldCPU() Found AMD CPU Family: 25 Model 33"));
    // Model 63 is the first one past the boundary: family 6 model 62 counts as old in the cases
    // above.
    nthost::cpu::fake("GenuineIntel", 6, 63);
    EXPECT_FALSE(isOnOldCPU());
    // A family below 6 is old even with a low model number.
    nthost::cpu::fake("GenuineIntel", 5, 2);
    EXPECT_TRUE(isOnOldCPU());
}

}  // namespace
