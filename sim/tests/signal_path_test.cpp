// The K1 signal path: mixer routing as the driver's topology addresses it,
// amplifier and codec gains, the microphone option, the converter bypass,
// loopback cables, output taps and the input generators.
#include <cmath>
#include <cstdio>

#include "ring_fixture.h"

namespace simtest {
namespace {

// A file holding one constant sample: a DC level on an input.
std::string dcFile(const std::string& name, int32_t value)
{
    std::string path = tempPath(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    // The sample is written in the host's own byte order, four bytes with no header.
    std::fwrite(&value, 4, 1, f);
    std::fclose(f);
    return path;
}

// Successive samples lie 64 testWord steps apart. That leaves room between them, so
// ConverterBypassSlipsSamplesOfAForeignRate can tell an interpolated value from one that is in the
// file.
std::string rampFile(const std::string& name, unsigned samples)
{
    std::string path = tempPath(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    for (unsigned n = 0; n < samples; ++n) {
        int32_t v = int32_t(testWord(n * 64));
        std::fwrite(&v, 4, 1, f);
    }
    std::fclose(f);
    return path;
}

class SignalPathTest : public RingTest {
protected:
    void TearDown() override
    {
        RingTest::TearDown();
        for (const std::string& p : files_)
            std::remove(p.c_str());
    }

    // The file name depends only on the input number. A failed ASSERT leaves this helper alone;
    // the calling test carries on.
    void dcInput(unsigned input, int32_t value)
    {
        files_.push_back(dcFile("dc" + std::to_string(input), value));
        ASSERT_TRUE(card->setInput(input, sim::InputSignal::file(files_.back())));
    }

    // The driver's cross-point write: mixer input a (0-3 physical inputs,
    // 4-7 playback) into mixer output b.
    void crossPoint(unsigned a, unsigned b, uint32_t code)
    {
        // The hardware columns have playback first, so flipping bit 2 swaps the two groups of
        // four: physical input 0 becomes column 4, playback 5 becomes column 1.
        unsigned k = a ^ 4;
        // Each output row takes four registers with two 10-bit codes apiece, the odd column in
        // bits 10-19. Input 5 into output 6 gives k = 1, offset 0x68 in the mixer block and shift
        // 10.
        uint32_t offset = reg::kMixer + 0x08 + 4 * (4 * b + k / 2);
        uint32_t v = regs->user(offset);
        unsigned shift = (k & 1) ? 10 : 0;
        // The neighbouring column's code shares the register and must survive, hence the
        // read-modify-write. The code itself is not masked, so it has to stay below 1024.
        v = (v & ~(0x3FFu << shift) & 0x000FFFFF) | code << shift;
        regs->user(offset, v);
    }

    void clearMixer()
    {
        // Eight output rows of four registers make 32; a zero register mutes both of its
        // cross-points.
        for (uint32_t r = 0; r < 32; ++r)
            regs->user(reg::kMixer + 0x08 + 4 * r, 0);
    }

    // Playback words held constant per channel through a running H2C ring.
    void playConstant(const std::array<uint32_t, 4>& words)
    {
        // Held in a member because the channel goes on using the ring after this helper returns.
        // The buffers are filled before the start, so the first frame moved already carries the
        // constants.
        ring_ = ring(2, 16 * kFrameBytes, false);
        for (auto& b : ring_.buffers)
            for (uint32_t w = 0; w < b.size / 4; ++w)
                b.setWord(w, words[w % 4]);
        start(false, ring_, kH2cControl);
    }

    // Of several frames only the last is returned; the ones before it are computed but not seen.
    sim::Frame step(uint32_t frames = 1)
    {
        card->advance(frames);
        return card->lastFrame();
    }

    std::vector<std::string> files_;
    Ring ring_;
};

// Each input carries its own level, so a wrong route shows up as a wrong value and not just as a
// missing signal. The table uses every input and every output once, and the outputs not addressed
// must read exactly 0.
TEST_F(SignalPathTest, MixerRoutesTheTopologysInputsAndOutputs)
{
    const int32_t in[4] = {0x01000000, 0x02000000, 0x03000000, 0x04000000};
    for (unsigned k = 0; k < 4; ++k)
        dcInput(k, in[k]);
    const uint32_t play[4] = {0x10000000, 0x20000000, 0x30000000, 0x08000000};
    playConstant({play[0], play[1], play[2], play[3]});

    struct Route {
        unsigned input, output;  // topology numbering
        int32_t expected;        // at that output
    };
    const Route routes[] = {
        {0, 0, in[0]},    {3, 1, in[3]},    {4, 2, int32_t(play[0])}, {7, 3, int32_t(play[3])},
        {2, 4, in[2]},    {5, 5, int32_t(play[1])}, {6, 6, int32_t(play[2])}, {1, 7, in[1]},
    };
    for (const Route& r : routes) {
        SCOPED_TRACE(testing::Message() << "input " << r.input << " output " << r.output);
        clearMixer();
        // Code 901 is 0 dB, which passes the words bit-exact and allows EXPECT_EQ.
        crossPoint(r.input, r.output, 901);
        sim::Frame f = step();
        for (unsigned b = 0; b < 8; ++b) {
            // Mixer outputs 0-3 are the physical outputs, 4-7 the recording channels.
            int32_t got = b < 4 ? f.outputs[b] : f.recording[b - 4];
            EXPECT_EQ(got, b == r.output ? r.expected : 0) << "output " << b;
        }
    }
    // two cross-points into one output add up
    clearMixer();
    // Output 6 is recording 2: 0x01000000 + 0x20000000 = 0x21000000, well below saturation.
    crossPoint(0, 6, 901);
    crossPoint(5, 6, 901);
    EXPECT_EQ(step().recording[2], in[0] + int32_t(play[1]));
}

// The codes step by 0.1 dB around 901: 841 is -6 dB, 961 is +6 dB, 1023 is +12.2 dB, and 0 mutes.
// The stages multiply, so -6 dB in the mixer and +6 dB at the output amplifier cancel.
TEST_F(SignalPathTest, GainsScaleAndSaturate)
{
    dcInput(0, 0x20000000);  // 0.25 of full scale on physical input 0
    struct Case {
        uint32_t ampIn, cross, ampOut;
        double factor;       // recording 0 against the input
        bool saturated;
    };
    const Case cases[] = {
        {901, 901, 901, 1.0, false},
        {841, 901, 901, std::pow(10.0, -0.3), false},
        {901, 841, 961, 1.0, false},
        {901, 901, 0, 0.0, false},
        {1023, 1023, 1023, 0.0, true},  // +36.6 dB in three stages
    };
    for (const Case& c : cases) {
        regs->user(reg::kAmpIn + 0x0C + 4 * 4, c.ampIn);
        // Physical input 0 is column 4 and recording 0 is row 4, so the register is 4 * 4 + 2 =
        // 18. Writing it whole also mutes column 5.
        regs->user(reg::kMixer + 0x08 + 4 * 18, c.cross);  // row 4, column 4
        regs->user(reg::kAmpOut + 0x0C + 4 * 4, c.ampOut);
        int32_t rec = step().recording[0];
        // 36.6 dB is a factor of about 67.6, taking 0.25 to nearly 17 times full scale; the result
        // must clamp and not wrap.
        if (c.saturated)
            EXPECT_EQ(rec, INT32_MAX);
        else
            EXPECT_NEAR(rec, 0x20000000 * c.factor, 0x20000000 * 1e-4) << c.ampIn << " " << c.cross << " " << c.ampOut;
    }
}

// Codec codes step by 0.5 dB, with 0 dB at 174: 186 is +6 dB and 114 is -30 dB. Inputs 2 and 3
// have to pass unchanged to the last bit.
TEST_F(SignalPathTest, CodecGainActsOnTheAnalogInputsOnly)
{
    for (unsigned k = 0; k < 4; ++k)
        dcInput(k, 0x10000000);
    regs->user(reg::kCodec + reg::kCodecGain0, 186);      // +6 dB on analog input 0
    regs->user(reg::kCodec + reg::kCodecGain0 + 4, 114);  // -30 dB on analog input 1
    sim::Frame f = step();
    EXPECT_NEAR(f.inputs[0], 0x10000000 * std::pow(10.0, 0.3), 256);
    EXPECT_NEAR(f.inputs[1], 0x10000000 * std::pow(10.0, -1.5), 256);
    EXPECT_EQ(f.inputs[2], 0x10000000);
    EXPECT_EQ(f.inputs[3], 0x10000000);
    // One eighth of full scale times 100 is far over the limit. The clamp is the largest 24-bit
    // value, so the low byte stays zero.
    regs->user(reg::kCodec + reg::kCodecGain0, 1000);  // beyond +40 dB acts as +40 dB: saturates
    EXPECT_EQ(step().inputs[0], 0x7FFFFF00);
}

TEST_F(SignalPathTest, MicrophoneOptionTakesOverItsInput)
{
    sim::CardConfig cfg;
    cfg.micOption = true;
    // The host memory was built on the old card, so it is dropped before that card is replaced and
    // rebuilt on the new one.
    mem.reset();
    makeCard(cfg);
    mem = std::make_unique<HostMemory>(*card);
    // The low level leaves headroom: even the 65 dB case ends near -1.2 dBFS, so no case
    // saturates.
    dcInput(0, 0x00100000);  // -66.2 dBFS
    dcInput(1, 0x00100000);
    const uint32_t enable0 = reg::optMicEnable(0);
    struct Case {
        uint32_t option;
        double factor0;  // on input 0
        double factor1;  // on input 1 (codec gain -10 dB)
    };
    // The gain field counts only with its enable bit, as the phantom case shows. An enabled
    // microphone also sidesteps the codec gain: input 1 then reads 100 and not 100 times the -10
    // dB factor.
    const Case cases[] = {
        {0, 1.0, std::pow(10.0, -0.5)},
        {enable0 | 31, 100.0, std::pow(10.0, -0.5)},                   // 40 dB preamplifier
        {enable0 | 31 | reg::optPad(0), 10.0, std::pow(10.0, -0.5)},   // with the pad
        {enable0 | 31 | reg::optInvert(0), -100.0, std::pow(10.0, -0.5)},
        {enable0 | 63, std::pow(10.0, 65 / 20.0), std::pow(10.0, -0.5)}, // the largest field: 65 dB
        {reg::optMicEnable(1) | 31u << 8, 1.0, 100.0},                 // the other channel's field
        {reg::optPhantom(0) | 31, 1.0, std::pow(10.0, -0.5)},          // phantom power alone changes no level
    };
    regs->user(reg::kCodec + reg::kCodecGain0 + 4, 154);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.option);
        regs->user(reg::kControl + reg::kCtlOption, c.option);
        sim::Frame f = step();
        EXPECT_NEAR(f.inputs[0], 0x00100000 * c.factor0, 512);
        EXPECT_NEAR(f.inputs[1], 0x00100000 * c.factor1, 512);
    }
}

TEST_F(SignalPathTest, ConverterBypassSlipsSamplesOfAForeignRate)
{
    // Both passes together use fewer than 900 samples, so the ramp does not reach its end and
    // values can only rise.
    files_.push_back(rampFile("ramp", 4000));
    sim::InputSignal s = sim::InputSignal::file(files_.back());
    s.rateHz = 44100;  // the card runs at 48000
    for (uint32_t bypass : {0u, 1u}) {
        SCOPED_TRACE(bypass ? "bypassed" : "converted");
        ASSERT_TRUE(card->setInput(2, s));
        regs->user(reg::kCodec + reg::kCodecBypass, bypass);
        int32_t previous = step().inputs[2];
        unsigned repeats = 0, offGrid = 0;
        for (int n = 0; n < 480; ++n) {
            int32_t v = step().inputs[2];
            ASSERT_GE(v, previous);
            repeats += v == previous;
            // Every file sample has 1 in the six bits above the low byte; other values were made
            // by the converter.
            offGrid += (uint32_t(v) >> 8) % 64 != 1;  // not a sample of the file
            previous = v;
        }
        if (bypass) {
            // At 44100 Hz only 441 new samples arrive in 480 frames, so about 39 frames repeat the
            // one before.
            EXPECT_NEAR(repeats, 480 * (1 - 44100.0 / 48000), 2);
            EXPECT_EQ(offGrid, 0u);
        } else {
            // Interpolation moves along the ramp on every frame, so no value repeats and few
            // coincide with file samples.
            EXPECT_EQ(repeats, 0u);
            EXPECT_GT(offGrid, 400u);
        }
    }
}

// Each frame's input 0 is compared with output 1 of the frame before, while a ramp on input 2
// keeps that output changing.
TEST_F(SignalPathTest, LoopbackCableFeedsAnOutputBackOneFrameLater)
{
    files_.push_back(rampFile("loop", 100));
    ASSERT_TRUE(card->setInput(2, sim::InputSignal::file(files_.back())));
    ASSERT_TRUE(card->setInput(0, sim::InputSignal::loopback(1)));
    crossPoint(2, 1, 901);  // physical input 2 -> physical output 1
    sim::Frame before = step();
    for (int n = 0; n < 20; ++n) {
        sim::Frame f = step();
        ASSERT_EQ(f.inputs[0], before.outputs[1]);
        ASSERT_EQ(f.recording[0], f.inputs[0]);  // factory: physical input 0 -> recording 0
        before = f;
    }
    // Guards against a loop that passed merely because everything was zero.
    EXPECT_NE(before.outputs[1], 0);
    // Output 4 and input 4 are one past the valid 0-3, and the last call names a file that does
    // not exist.
    EXPECT_FALSE(card->setInput(0, sim::InputSignal::loopback(4)));
    EXPECT_FALSE(card->setInput(4, sim::InputSignal::silence()));
    EXPECT_FALSE(card->setInput(1, sim::InputSignal::file(tempPath("missing"))));
}

TEST_F(SignalPathTest, TappedOutputIsWrittenToItsFile)
{
    const std::string tap = tempPath("tap.raw");
    std::remove(tap.c_str());
    files_.push_back(tap);
    playConstant({0, 0, 0, 0x12345600});
    ASSERT_TRUE(card->tapOutput(3, tap));
    step(10);
    ASSERT_TRUE(card->tapOutput(3, ""));
    step(10);
    FILE* f = std::fopen(tap.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // There is room for more than the ten expected words, so frames written after the tap ended
    // would raise the count.
    std::vector<uint32_t> words(32);
    size_t n = std::fread(words.data(), 4, words.size(), f);
    std::fclose(f);
    ASSERT_EQ(n, 10u);
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(words[i], 0x12345600u);
}

// 4800 frames at 48000 Hz last 100 ms, or 100 cycles of 1000 Hz with two sign changes each. With
// 48 samples per cycle one falls on the crest, so the sampled peak gives the true level.
TEST_F(SignalPathTest, SineHasItsFrequencyAndLevel)
{
    ASSERT_TRUE(card->setInput(3, sim::InputSignal::sine(1000, -6)));
    int32_t peak = 0;
    unsigned crossings = 0;
    int32_t previous = step().inputs[3];
    for (int n = 0; n < 4800; ++n) {
        int32_t v = step().inputs[3];
        peak = std::max(peak, v);
        crossings += (previous < 0) != (v < 0);
        previous = v;
    }
    EXPECT_EQ(crossings, 200u);
    EXPECT_NEAR(20 * std::log10(peak / 2147483648.0), -6.0, 0.01);
    // the generator follows the card's rate
    regs->user(reg::kControl + reg::kCtlClockConfig, 15);  // 96000 Hz
    crossings = 0;
    // Twice the frames at twice the rate are again 100 ms, so the count stays at 200.
    for (int n = 0; n < 9600; ++n) {
        int32_t v = step().inputs[3];
        crossings += (previous < 0) != (v < 0);
        previous = v;
    }
    EXPECT_EQ(crossings, 200u);
}

// A sine whose frequency or level is NaN or infinite is refused, and the
// input keeps the signal it had.
TEST_F(SignalPathTest, NonFiniteSineIsRefused)
{
    const double nan = std::nan(""), inf = INFINITY;
    struct Case {
        double hz, dbfs;
    };
    // 1e6 dBFS is itself finite, but its amplitude, 10 to the power 50000, overflows to infinity.
    const Case cases[] = {{nan, -6}, {inf, -6}, {-inf, -6}, {1000, nan}, {1000, inf}, {1000, 1e6}, {nan, nan}};
    ASSERT_TRUE(card->setInput(3, sim::InputSignal::sine(1000, -6)));
    for (const Case& c : cases)
        EXPECT_FALSE(card->setInput(3, sim::InputSignal::sine(c.hz, c.dbfs))) << c.hz << " Hz " << c.dbfs << " dBFS";
    // Ten cycles at the original level show that the refused calls left the first sine in place.
    int32_t peak = 0;
    for (int n = 0; n < 480; ++n)
        peak = std::max(peak, step().inputs[3]);
    EXPECT_NEAR(20 * std::log10(peak / 2147483648.0), -6.0, 0.01);
    // minus infinity dBFS is a finite amplitude: silence
    EXPECT_TRUE(card->setInput(3, sim::InputSignal::sine(1000, -inf)));
    EXPECT_EQ(step().inputs[3], 0);
}

}  // namespace
}  // namespace simtest
