// OstrelK1Card: the Ostrel-K1 (model code 2): two analog and two AES/EBU
// channels per direction, two GPI and two GPO, an optional microphone
// preamplifier board.
#pragma once

#include "card_stream_slots.h"
#include "mic_option.h"
#include "ostrel_card.h"

// Register blocks of the K1, as offsets in the register window.
namespace k1 {
constexpr ULONG kGpioBlock = 0x45000;
constexpr ULONG kControlBlock = 0x70000;
constexpr ULONG kCodecBlock = 0x71000;
constexpr ULONG kMixerBlock = 0x73000;
constexpr ULONG kAmpInBlock = 0x79000;
constexpr ULONG kMeterBlock = 0x7A000;
constexpr ULONG kAmpOutBlock = 0x7C000;

// GPIO block
constexpr ULONG kGpiStates = 0x00;
constexpr ULONG kGpoStates = 0x08;
// Control block
constexpr ULONG kControlVersion = 0x04;
constexpr ULONG kSampleCounter = 0x18;
constexpr ULONG kStoredWord = 0x1C;  // kept with the stored configuration
constexpr ULONG kOptionRegister = 0x24;
constexpr ULONG kClockConfig = 0x28;
constexpr ULONG kSyncStatus = 0x2C;  // word clock; AES11 at 0x30, digital input at 0x34
constexpr ULONG kPortConfig = 0x38;  // port 0; port 1 at 0x3C
constexpr ULONG kControlWord = 0x40;
constexpr ULONG kDesignId = 0x100;
constexpr ULONG kFpgaBuild = 0x104;  // bits 0-30 build, bit 31 factory image
// Codec block
constexpr ULONG kCodecGain = 0x08;   // analog input 0; input 1 at 0x0C
constexpr ULONG kConverterBypass = 0x10;  // 0 = sample-rate converter in the path
// Mixer, amplifiers, meters
constexpr ULONG kUnitVersion = 0x04;
constexpr ULONG kMixerCrossPoints = 0x08;
constexpr ULONG kGainBank = 0x0C;     // four codes; the auxiliary bank at 0x1C
constexpr ULONG kAuxGainBank = 0x1C;
constexpr ULONG kMeterLevel = 0x0C;   // + 8i; peak at 0x10 + 8i
constexpr ULONG kClipThreshold = 0x8C;
constexpr ULONG kClipFlags = 0x90;

constexpr ULONG kMinFirmwareBuild = 213;
constexpr ULONG kIndicatorChannels = 16;
constexpr ULONG kGainCodeMax = 1023;
}  // namespace k1

class OstrelK1Card : public OstrelCard {
public:
    OstrelK1Card(PUNKNOWN outerUnknown, OstrelCardFactory* factory) : OstrelCard(outerUnknown, factory) {}

    PCSTR modelName() override { return "OstrelK1"; }
    NTSTATUS setSamplingRate(ULONG rate) override;
    ULONG samplingRate() override;
    BOOLEAN isSamplingRateSupported(ULONG rate) override;
    ULONG sampleCounter() override;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS initializeStep(CardResources* resources, PDEVICE_OBJECT deviceObject) override;
    ULONG modelCaptureEndpointCount() override { return 2; }
    ULONG modelRenderEndpointCount() override { return 2; }
    ULONG minSupportedSamplingRate() override { return 8000; }
    ULONG maxSupportedSamplingRate() override { return 192000; }
    ULONG channelsPerDirection() override { return 4; }
    ULONG modelRingBufferBytes() override { return 4 * kRingBytesPerChannel; }
    ULONG playbackChannelCount() override { return 4; }
    NTSTATUS gpioAmount(PULONG gpiCount, PULONG gpoCount) override;
    ULONG captureChannelCount() override { return 4; }
    OstrelSecondaryStream* playbackStreamSlot(ULONG i) override { return streams_.stream(TRUE, i); }
    OstrelSecondaryStream* captureStreamSlot(ULONG i) override { return streams_.stream(FALSE, i); }
    NTSTATUS setGpo(ULONG index, ULONG state) override;
    NTSTATUS gpioState(BOOLEAN isInput, ULONG index, PULONG state) override;
    NTSTATUS clockSource(PULONG source) override;
    NTSTATUS syncSignalPresent(ULONG index, PUCHAR present) override;
    OstrelSecondaryStream** openPlaybackEntry(ULONG i) override { return streams_.openEntry(TRUE, i); }
    NTSTATUS syncSourceLock(ULONG index, SyncSourceLockState* state) override;
    OstrelSecondaryStream** openCaptureEntry(ULONG i) override { return streams_.openEntry(FALSE, i); }
    OstrelSecondaryStream** runningPlaybackEntry(ULONG i) override { return streams_.runningEntry(TRUE, i); }
    OstrelSecondaryStream** runningCaptureEntry(ULONG i) override { return streams_.runningEntry(FALSE, i); }
    NTSTATUS applyDefaults() override { return restoreDefaultSamplingRate(); }
    NTSTATUS restoreDefaultSamplingRate() override { return setSamplingRate(48000); }
    NTSTATUS hwUnits(CardHwUnits* units) override;
    NTSTATUS dumpRegisters(ULONG words[kDumpWords]) override;
    NTSTATUS setAsrc(ULONG on) override;
    NTSTATUS asrc(PUCHAR on) override;
    NTSTATUS setControlWord(ULONG value) override;
    NTSTATUS controlWord(PULONG value) override;
    NTSTATUS setPortConfig(ULONG64 packed) override;
    NTSTATUS portConfig(ULONG index, PortConfigState* state) override;
    NTSTATUS channelIndicators(ULONG count, ChannelIndicator* records) override;
    NTSTATUS setClipThreshold(ULONG threshold) override;
    NTSTATUS clipThreshold(PULONG threshold) override;
    // Gain banks: amplifier-out 0x0C (physical outputs), amplifier-in 0x0C
    // (playback), codec (analog inputs), amplifier-in 0x1C (physical
    // inputs), amplifier-out 0x1C (recording), mixer cross-points.
    ULONG setAmpOutGain(ULONG index, ULONG code) override;
    ULONG ampOutGain(ULONG index) override;
    ULONG setAmpInGain(ULONG index, ULONG code) override;
    ULONG ampInGain(ULONG index) override;
    ULONG setCodecGain(ULONG index, ULONG code) override;
    ULONG codecGain(ULONG index) override;
    ULONG setAmpInAuxGain(ULONG index, ULONG code) override;
    ULONG ampInAuxGain(ULONG index) override;
    ULONG setAmpOutAuxGain(ULONG index, ULONG code) override;
    ULONG ampOutAuxGain(ULONG index) override;
    ULONG setMixerCrossPoint(ULONG input, ULONG output, ULONG code) override;
    ULONG mixerCrossPoint(ULONG input, ULONG output) override;
    ULONG channelsPerEndpoint() override { return 2; }
    NTSTATUS serializeConfig(ConfigWriter* writer) override;

    // What command 35 reports as a channel's gain, kept with the gain
    // setters: entries 0-3 playback (amplifier-in 0x0C..), 4-7 physical
    // inputs (amplifier-in 0x1C..), 8-11 physical outputs (amplifier-out
    // 0x0C..), 12-15 recording (amplifier-out 0x1C..).
    ULONG gainMirror(ULONG entry) const { return entry < k1::kIndicatorChannels ? gainMirror_[entry] : 0; }
    ULONG fpgaBuild() const { return fpgaBuild_; }

protected:
    // The gain mirror, the codec gains and the microphone gains were read
    // before the replay: read them again.
    VOID startupConfigReplayed() override;

private:
    NTSTATUS setClockConfig(ULONG rateCode);
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS buildOption();
    VOID fillGainMirror();
    ULONG setBankGain(const RegisterBlock& block, ULONG bank, ULONG mirrorBase, ULONG index, ULONG code);
    ULONG bankGain(const RegisterBlock& block, ULONG bank, ULONG index) const;

    RegisterBlock gpio_;
    RegisterBlock control_;
    RegisterBlock codec_;
    RegisterBlock mixer_;
    RegisterBlock ampIn_;
    RegisterBlock meters_;
    RegisterBlock ampOut_;
    ULONG fpgaBuild_ = 0;
    ULONG gainMirror_[k1::kIndicatorChannels] = {};
    // What the codec gain setter last wrote per analog input; an enabled
    // microphone silences the input and gives this back when disabled.
    ULONG lastCodecCodes_[2] = {};
    MicOption* mic_ = nullptr;
    CardStreamSlots<4> streams_;  // as many as playbackChannelCount() and captureChannelCount()
};
