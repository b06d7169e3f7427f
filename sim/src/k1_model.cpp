// The Ostrel-K1's user BAR: GPIO, control, codec, mixer, amplifiers and
// meters, and its signal path.
#include <memory>

#include "clock_state.h"
#include "k1_audio.h"
#include "k1_signal_path.h"
#include "meters.h"
#include "model.h"
#include "sim/registers.h"

namespace sim {
namespace {

constexpr uint32_t kDesignId = 0x4B310100;
constexpr uint32_t kControlVersion = 0x00010004;
constexpr uint32_t kCodecVersion = 0x00010000;
constexpr uint32_t kMixerVersion = 0x00010002;
constexpr uint32_t kAmpVersion = 0x00010001;

bool inBlock(uint32_t offset, uint32_t base) { return offset >= base && offset < base + reg::kBlockBytes; }

// index of an amplifier register (0x0C-0x28), or -1
int ampIndex(uint32_t r) { return r >= reg::kAmpFirst && r < reg::kAmpFirst + 32 && r % 4 == 0 ? int(r - reg::kAmpFirst) / 4 : -1; }
int mixerIndex(uint32_t r) { return r >= reg::kMixerFirst && r < reg::kMixerFirst + 128 && r % 4 == 0 ? int(r - reg::kMixerFirst) / 4 : -1; }

class K1Model final : public Model {
public:
    explicit K1Model(const CardCore& core)
        : core_(core), audio_(K1Audio::factory(core.config.micOption)), path_(audio_, meters_, core.config.micOption)
    {
    }

    uint32_t read(uint32_t offset) override
    {
        if (inBlock(offset, reg::kMeters))
            return meters_.read(offset - reg::kMeters);
        return peek(offset);
    }

    uint32_t peek(uint32_t offset) const override
    {
        if (inBlock(offset, reg::kGpio))
            return gpio(offset - reg::kGpio);
        if (inBlock(offset, reg::kControl))
            return control(offset - reg::kControl);
        if (inBlock(offset, reg::kCodec))
            return codec(offset - reg::kCodec);
        if (inBlock(offset, reg::kMixer))
            return unit(offset - reg::kMixer, kMixerVersion, mixerIndex(offset - reg::kMixer), audio_.mixer.data());
        if (inBlock(offset, reg::kAmpIn))
            return unit(offset - reg::kAmpIn, kAmpVersion, ampIndex(offset - reg::kAmpIn), audio_.ampIn.data());
        if (inBlock(offset, reg::kAmpOut))
            return unit(offset - reg::kAmpOut, kAmpVersion, ampIndex(offset - reg::kAmpOut), audio_.ampOut.data());
        if (inBlock(offset, reg::kMeters))
            return meters_.peek(offset - reg::kMeters);
        return 0;
    }

    void write(uint32_t offset, uint32_t value) override
    {
        if (inBlock(offset, reg::kGpio)) {
            if (offset - reg::kGpio == reg::kGpioOutputs)
                gpo_ = value & 3;
        } else if (inBlock(offset, reg::kControl)) {
            writeControl(offset - reg::kControl, value);
        } else if (inBlock(offset, reg::kMeters)) {
            meters_.write(offset - reg::kMeters, value);
        } else {
            writeGains(offset, value);
        }
    }

    unsigned channels() const override { return 4; }
    void process(const int32_t* playback, int32_t* recording, uint32_t rateHz) override
    {
        path_.process(playback, recording, rateHz);
    }
    bool setInput(unsigned index, const InputSignal& s) override { return path_.setInput(index, s); }
    bool tapOutput(unsigned index, const std::string& path) override { return path_.tap(index, path); }
    Frame lastFrame() const override { return path_.last(); }
    void setGpi(unsigned index, bool level) override
    {
        if (index < 2)
            gpi_ = level ? gpi_ | 1u << index : gpi_ & ~(1u << index);
    }
    bool gpo(unsigned index) const override { return index < 2 && (gpo_ >> index & 1); }

private:
    uint32_t gpio(uint32_t r) const
    {
        return r == reg::kGpioInputs ? gpi_ : r == reg::kGpioOutputs ? gpo_ : 0;
    }

    uint32_t control(uint32_t r) const
    {
        switch (r) {
        case reg::kCtlVersion: return kControlVersion;
        case reg::kCtlSampleCounter: return uint32_t(core_.frames);
        case reg::kCtlScratch: return scratch_;
        case reg::kCtlOption: return audio_.option;
        case reg::kCtlClockConfig: return core_.clock.clockConfig();
        case reg::kCtlWordClockStatus:
        case reg::kCtlWordClockStatus + 4:
        case reg::kCtlWordClockStatus + 8: return core_.clock.syncStatus((r - reg::kCtlWordClockStatus) / 4);
        case reg::kCtlPortConfig0:
        case reg::kCtlPortConfig0 + 4: {
            uint32_t v = port_[(r - reg::kCtlPortConfig0) / 4];
            return v | (v & reg::kPortEnable ? reg::kPortRunning : 0);
        }
        case reg::kCtlControlWord: return controlWord_;
        case reg::kCtlDesignId: return kDesignId;
        case reg::kCtlBuild: return buildRegister(core_.config);
        default: return 0;
        }
    }

    void writeControl(uint32_t r, uint32_t value)
    {
        switch (r) {
        case reg::kCtlScratch: scratch_ = value; break;
        case reg::kCtlOption:
            // Without the option the register reads 0 and ignores writes.
            if (core_.config.micOption) {
                audio_.option = reg::kOptPresent | (value & reg::kOptWritable);
                path_.updateGains();
            }
            break;
        case reg::kCtlClockConfig: core_.clock.writeClockConfig(value); break;
        case reg::kCtlPortConfig0:
        case reg::kCtlPortConfig0 + 4: port_[(r - reg::kCtlPortConfig0) / 4] = value & reg::kPortWritable; break;
        case reg::kCtlControlWord: controlWord_ = value; break;
        default: break;  // read-only or unused
        }
    }

    // Codec, mixer and amplifier registers: the codes the signal path turns
    // into its gain factors.
    void writeGains(uint32_t offset, uint32_t value)
    {
        if (inBlock(offset, reg::kCodec)) {
            uint32_t r = offset - reg::kCodec;
            if (r == reg::kCodecGain0 || r == reg::kCodecGain0 + 4)
                audio_.codecGain[(r - reg::kCodecGain0) / 4] = value & 0x3FF;
            else if (r == reg::kCodecBypass)
                audio_.codecBypass = value;
        } else if (inBlock(offset, reg::kMixer)) {
            if (int i = mixerIndex(offset - reg::kMixer); i >= 0)
                audio_.mixer[i] = value & 0xFFFFF;
        } else if (inBlock(offset, reg::kAmpIn)) {
            if (int i = ampIndex(offset - reg::kAmpIn); i >= 0)
                audio_.ampIn[i] = value & 0x3FF;
        } else if (inBlock(offset, reg::kAmpOut)) {
            if (int i = ampIndex(offset - reg::kAmpOut); i >= 0)
                audio_.ampOut[i] = value & 0x3FF;
        } else {
            return;
        }
        path_.updateGains();
    }

    uint32_t codec(uint32_t r) const
    {
        switch (r) {
        case reg::kCodecVersion: return kCodecVersion;
        case reg::kCodecGain0: return audio_.codecGain[0];
        case reg::kCodecGain0 + 4: return audio_.codecGain[1];
        case reg::kCodecBypass: return audio_.codecBypass;
        default: return 0;
        }
    }

    static uint32_t unit(uint32_t r, uint32_t version, int index, const uint32_t* values)
    {
        if (r == reg::kUnitVersion)
            return version;
        return index >= 0 ? values[index] : 0;
    }

    CardCore core_;
    K1Audio audio_;
    Meters meters_;
    K1SignalPath path_;
    uint32_t gpi_ = 0, gpo_ = 0;
    uint32_t scratch_ = 0, controlWord_ = 0;
    uint32_t port_[2] = {0, 0};
};

}  // namespace

std::unique_ptr<Model> makeK1(const CardCore& core) { return std::make_unique<K1Model>(core); }

}  // namespace sim
