// The Ostrel-K1's user BAR: GPIO, control, codec, mixer, amplifier and meter
// blocks, each one register table, and its signal path.
#include <array>
#include <memory>

#include "clock_state.h"
#include "k1_audio.h"
#include "k1_signal_path.h"
#include "meters.h"
#include "model.h"
#include "register_block.h"
#include "sim/registers.h"

namespace sim {
namespace {

// Factory cross-points: playback k to physical output k and physical input k
// to recording k at 0 dB; register i holds output i / 4, columns 2(i % 4) and
// 2(i % 4) + 1.
uint32_t factoryMixer(unsigned i)
{
    // A register packs two codes, the even column in bits 0-9 and the odd one from bit 10.
    // Registers 0 and 4 both hold columns 0 and 1: register 0 is output 0, so its low code is 901,
    // and register 4 is output 1, so its high code is. Registers off the diagonal are 0, silence.
    const unsigned output = i / 4, column = 2 * (i % 4);
    return (column == output ? reg::kAmpUnity : 0) | (column + 1 == output ? reg::kAmpUnity << 10 : 0);
}

// Answers the user BAR by finding the block that holds an offset and letting that block's register
// table do the rest. Handlers named in the tables compute a value for reading or act after a
// write. Gain codes reach the sound only through gainsWritten(), which hands them to path_;
// process() and setInput() go straight to path_.
class K1Model final : public Model {
public:
    explicit K1Model(const CardCore& core);

    void reset() override
    {
        for (const Block& b : blocks_)
            b.space->reset();
        meters_.reset();
        path_.resetLast();
        // Runs last because it reads the codes the blocks have just gone back to; without it path_
        // could keep gains from before the reset. gpi_ is left alone, since its levels are set
        // from outside the card.
        gainsWritten(0, 0, 0);
    }

    uint32_t read(uint32_t offset) override
    {
        // route() sets r only when it finds a block, so r must not be used after a null result. An
        // offset in no block reads 0, and a write there is dropped.
        uint32_t r;
        RegisterSpace* space = route(offset, r);
        return space ? space->read(r) : 0;
    }

    uint32_t peek(uint32_t offset) const override
    {
        uint32_t r;
        const RegisterSpace* space = route(offset, r);
        return space ? space->peek(r) : 0;
    }

    void write(uint32_t offset, uint32_t value) override
    {
        uint32_t r;
        if (RegisterSpace* space = route(offset, r))
            space->write(r, value);
    }

    unsigned channels() const override { return 4; }
    void process(const int32_t* playback, int32_t* recording, uint32_t rateHz) override
    {
        path_.process(playback, recording, rateHz);
    }
    bool setInput(unsigned index, const InputSignal& s) override { return path_.setInput(index, s); }
    bool tapOutput(unsigned index, const std::string& path) override { return path_.tap(index, path); }
    Frame lastFrame() const override { return path_.last(); }
    bool tapping() const override { return path_.tapping(); }
    void skip(uint64_t frames, uint32_t rateHz) override
    {
        // The path moves on before the meters begin their skip, which skipDone() later ends with
        // the counts it is given.
        path_.skip(frames, rateHz);
        meters_.beginSkip();
    }
    void skipDone(uint64_t skipped, uint64_t exact) override { meters_.endSkip(skipped, exact); }
    // A silent path is not enough: the meters can still hold this back.
    bool silent() const override { return path_.silent() && !meters_.measuresSilence(); }
    void setGpi(unsigned index, bool level) override
    {
        // An index out of range is ignored. The shift binds before | and &, so only this input's
        // bit changes, and the driver sees it through gpiValue().
        if (index < reg::kGpiCount)
            gpi_ = level ? gpi_ | 1u << index : gpi_ & ~(1u << index);
    }
    bool gpo(unsigned index) const override
    {
        // The range test comes first, so an index beyond the outputs reads low and is never used
        // as a shift count.
        return index < reg::kGpoCount && (gpio_.at(reg::kGpioOutputs) >> index & 1);
    }

private:
    using Info = RegisterInfo<K1Model>;
    static const Info kGpioRegisters[], kControlRegisters[], kCodecRegisters[], kMixerRegisters[], kAmpRegisters[];

    struct Block {
        uint32_t base;
        RegisterSpace* space;
    };

    // Const so that peek() can share it with read() and write(); the space it returns is still
    // writable because blocks_ holds plain pointers.
    RegisterSpace* route(uint32_t offset, uint32_t& inBlock) const
    {
        // The first match wins, so two bases must lie at least kBlockBytes apart or the later
        // block loses part of its range.
        for (const Block& b : blocks_)
            if (offset >= b.base && offset < b.base + reg::kBlockBytes) {
                inBlock = offset - b.base;
                return b.space;
            }
        return nullptr;
    }

    // ---- register handlers ----
    uint32_t gpiValue(unsigned, uint32_t) const { return gpi_; }
    // Keeps the low 32 bits, so the counter wraps to 0 after 2^32 frames, about 24.9 hours at
    // 48000 Hz.
    uint32_t sampleCounter(unsigned, uint32_t) const { return uint32_t(core_.frames); }
    uint32_t build(unsigned, uint32_t) const { return buildRegister(core_.config); }
    uint32_t clockConfig(unsigned, uint32_t) const { return core_.clock.clockConfig(); }
    // Passes on the value as written, not the stored one: ClockState does its own masking and
    // needs bit 31 as the driver sent it to decide whether to clear the change flag.
    void clockConfigWritten(unsigned, uint32_t, uint32_t written) { core_.clock.writeClockConfig(written); }
    // ClockState indexes its arrays of three directly with input; the count of 3 in the register
    // table is what keeps it in range.
    uint32_t syncStatus(unsigned input, uint32_t) const { return core_.clock.syncStatus(input); }
    // The status bit reads 1 while the port is enabled.
    uint32_t port(unsigned, uint32_t stored) const
    {
        return stored | (stored & reg::kPortEnable ? reg::kPortRunning : 0);
    }
    // Without the option the register reads 0 (its writes change nothing
    // that can be heard); with it, bit 31 always reads 1.
    uint32_t option(unsigned, uint32_t stored) const
    {
        return core_.config.micOption ? stored | reg::kOptPresent : 0;
    }
    // Codec, mixer, amplifier and option registers: the codes the signal path
    // turns into its gain factors.
    void gainsWritten(unsigned, uint32_t, uint32_t)
    {
        // Collects all codes afresh from the blocks on each call, so the arguments are not needed
        // and reset() can pass zeros. A new audio register needs a line here and this handler as
        // its afterWrite, or its writes will not reach path_.
        K1Audio a;
        for (unsigned k = 0; k < 8; ++k) {
            a.ampIn[k] = ampIn_.at(reg::kAmpFirst, k);
            a.ampOut[k] = ampOut_.at(reg::kAmpFirst, k);
        }
        for (unsigned i = 0; i < a.mixer.size(); ++i)
            a.mixer[i] = mixer_.at(reg::kMixerFirst, i);
        for (unsigned c = 0; c < 2; ++c)
            a.codecGain[c] = codec_.at(reg::kCodecGain0, c);
        a.codecBypass = codec_.at(reg::kCodecBypass);
        // Goes through option() so that path_ gets the value a read would return: 0 without the
        // microphone option, whatever was stored.
        a.option = option(0, control_.at(reg::kCtlOption));
        path_.updateGains(a);
    }

    // Members are built in this order. path_ is constructed with meters_, and blocks_ calls
    // meters_.registers(), so meters_ must stay above both.
    CardCore core_;
    Meters meters_;
    K1SignalPath path_;
    uint32_t gpi_ = 0;  // the world's levels on the inputs
    RegisterBlock<K1Model> gpio_, control_, codec_, mixer_, ampIn_, ampOut_;
    const std::array<Block, 7> blocks_;
};

// Designated initialisers must follow the order in which RegisterInfo declares its fields, here
// and in the tables below.
const K1Model::Info K1Model::kGpioRegisters[] = {
    {.name = "inputs", .offset = reg::kGpioInputs, .value = &K1Model::gpiValue},
    {.name = "outputs", .offset = reg::kGpioOutputs, .writable = reg::kGpoBits},
};

// The sample counter, clock configuration and sync status take their values from core_, so they
// can change between reads with no register write.
const K1Model::Info K1Model::kControlRegisters[] = {
    {.name = "version", .offset = reg::kCtlVersion, .reset = reg::kK1ControlVersion},
    {.name = "sample counter", .offset = reg::kCtlSampleCounter, .value = &K1Model::sampleCounter},
    {.name = "scratch", .offset = reg::kCtlScratch, .writable = 0xFFFFFFFF},
    {.name = "microphone option", .offset = reg::kCtlOption, .writable = reg::kOptWritable,
     .value = &K1Model::option, .afterWrite = &K1Model::gainsWritten},
    {.name = "clock configuration", .offset = reg::kCtlClockConfig, .value = &K1Model::clockConfig,
     .afterWrite = &K1Model::clockConfigWritten},
    {.name = "sync status", .offset = reg::kCtlWordClockStatus, .count = 3, .value = &K1Model::syncStatus},
    {.name = "port configuration", .offset = reg::kCtlPortConfig0, .count = 2, .writable = reg::kPortWritable,
     .value = &K1Model::port},
    {.name = "control word", .offset = reg::kCtlControlWord, .writable = 0xFFFFFFFF},
    {.name = "design identifier", .offset = reg::kCtlDesignId, .reset = reg::kK1DesignId},
    {.name = "build", .offset = reg::kCtlBuild, .value = &K1Model::build},
};

// A line gain stores codes above 254 as written; codecGain() is what treats them as 254.
const K1Model::Info K1Model::kCodecRegisters[] = {
    {.name = "version", .offset = reg::kCodecVersion, .reset = reg::kCodecUnitVersion},
    {.name = "line gain", .offset = reg::kCodecGain0, .count = 2, .reset = reg::kCodecUnity,
     .writable = reg::kGainCodeBits, .afterWrite = &K1Model::gainsWritten},
    {.name = "converter bypass", .offset = reg::kCodecBypass, .reset = reg::kCodecBypassReset,
     .writable = 0xFFFFFFFF, .afterWrite = &K1Model::gainsWritten},
};

// Uses resetOf in place of a single reset value because the registers differ: register 0 starts at
// 901, register 1 at 0.
const K1Model::Info K1Model::kMixerRegisters[] = {
    {.name = "version", .offset = reg::kUnitVersion, .reset = reg::kMixerUnitVersion},
    {.name = "cross-points", .offset = reg::kMixerFirst, .count = reg::kMixerRegisters,
     .writable = reg::kMixerBits, .afterWrite = &K1Model::gainsWritten, .resetOf = &factoryMixer},
};

// Amplifier-in and amplifier-out have the same registers.
const K1Model::Info K1Model::kAmpRegisters[] = {
    {.name = "version", .offset = reg::kUnitVersion, .reset = reg::kAmpUnitVersion},
    {.name = "gains", .offset = reg::kAmpFirst, .count = reg::kAmpRegisters, .reset = reg::kAmpUnity,
     .writable = reg::kGainCodeBits, .afterWrite = &K1Model::gainsWritten},
};

// The tables are complete here, so the blocks can be made from them.
K1Model::K1Model(const CardCore& core)
    : core_(core),
      path_(meters_, core.config.micOption),
      gpio_(*this, kGpioRegisters, reg::kBlockBytes),
      control_(*this, kControlRegisters, reg::kBlockBytes),
      codec_(*this, kCodecRegisters, reg::kBlockBytes),
      mixer_(*this, kMixerRegisters, reg::kBlockBytes),
      ampIn_(*this, kAmpRegisters, reg::kBlockBytes),
      ampOut_(*this, kAmpRegisters, reg::kBlockBytes),
      blocks_{{{reg::kGpio, &gpio_},
               {reg::kControl, &control_},
               {reg::kCodec, &codec_},
               {reg::kMixer, &mixer_},
               {reg::kAmpIn, &ampIn_},
               {reg::kMeters, &meters_.registers()},
               {reg::kAmpOut, &ampOut_}}}
{
    // Needs the blocks and blocks_ in place, so it stays in the body. It gives path_ its first
    // gains before any sample is processed.
    reset();
}

}  // namespace

std::unique_ptr<Model> makeK1(const CardCore& core) { return std::make_unique<K1Model>(core); }

}  // namespace sim
