// OstrelK1Card: start-up, option board, GPIO, unit versions, register dump,
// converter, port configuration, meters and the stored configuration.
#include "ostrel_k1_card.h"

#include "config_writer.h"
#include "mic_option.h"
#include "ostrel_card_factory.h"

using namespace k1;

namespace {

// A single counter for the whole driver, not one per card; each card's initializeStep passes its
// address to setModelIdentity.
volatile LONG k1Instances;

// Two rows, as many as modelCaptureEndpointCount() and modelRenderEndpointCount() report; change
// them together.
const EndpointPairDesc kK1Pairs[] = {
    {u"Wave1", u"Topology1", 0, 2},
    {u"Wave2", u"Topology2", 1, 2},
};

}  // namespace

// The base step runs first and its failure ends this one. The register blocks are cut from the
// window before anything below reads a register, and a failure to build the option board fails the
// whole start-up.
_Use_decl_annotations_
NTSTATUS OstrelK1Card::initializeStep(CardResources* resources, PDEVICE_OBJECT deviceObject)
{
    PAGED_CODE();
    NTSTATUS status = OstrelCard::initializeStep(resources, deviceObject);
    if (!NT_SUCCESS(status))
        return status;

    setModelIdentity(&k1Instances, kK1Pairs);
    RegisterBlock w = window();
    gpio_ = w.sub(kGpioBlock);
    control_ = w.sub(kControlBlock);
    codec_ = w.sub(kCodecBlock);
    mixer_ = w.sub(kMixerBlock);
    ampIn_ = w.sub(kAmpInBlock);
    meters_ = w.sub(kMeterBlock);
    ampOut_ = w.sub(kAmpOutBlock);

    // Bit 31 flags the factory image and has to go before the comparison: 0x800000C8 is build 200,
    // yet unmasked it would pass as newer than 213. An old build is only logged; start-up goes on.
    fpgaBuild_ = control_.read(kFpgaBuild) & 0x7FFFFFFF;
    if (fpgaBuild_ < kMinFirmwareBuild)
        DbgPrint("%s() : card firmware deprecated (not compatible with this driver version)",
                 "OstrelK1Card::initializeStep");
    DbgPrint("%p::%s() CARD set: {subId:%s:%lu, slot:%d, build: %d}: DONE", this, "OstrelK1Card::initializeStep",
             modelName(), (unsigned long)instanceNumber(), uiNumber(), fpgaBuild_);

    // Also fills lastCodecCodes_, which buildOption hands to the MicOption, so it has to come
    // before that call.
    fillGainMirror();
    return buildOption();
}

// An option register reading 0 means no board: that is a success, and mic_ stays null. mic_ is set
// only once setOption has accepted the object, so other methods need only test it for null.
_Use_decl_annotations_
NTSTATUS OstrelK1Card::buildOption()
{
    PAGED_CODE();
    if (control_.read(kOptionRegister) == 0)
        return STATUS_SUCCESS;
    // The addresses of the two codec gain registers, 0x08 and 0x0C, in the same order as the
    // entries of lastCodecCodes_.
    volatile ULONG* const codecGains[kMicChannels] = {codec_.at(kCodecGain), codec_.at(kCodecGain + 4)};
    MicOption* mic = new (factory()->poolType(), factory()->poolTag())
        MicOption(control_.at(kOptionRegister), codecGains, lastCodecCodes_);
    if (!mic) {
        DbgPrint("%p::%s() : Can't build the MIC option !", this, "OstrelK1Card::buildOption");
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    NTSTATUS status = setOption(mic);
    if (!NT_SUCCESS(status)) {
        // setOption refused the object, so it is still this method's to free.
        delete mic;
        return status;
    }
    mic_ = mic;
    return STATUS_SUCCESS;
}

VOID OstrelK1Card::startupConfigReplayed()
{
    fillGainMirror();
    if (mic_)
        mic_->reloadGains();
}

// The barriers on both sides keep the register read in its place among the caller's other memory
// accesses, so the value belongs to the moment of the call.
ULONG OstrelK1Card::sampleCounter()
{
    KeMemoryBarrier();
    ULONG counter = control_.read(kSampleCounter);
    KeMemoryBarrier();
    return counter;
}

// ---- GPIO -----------------------------------------------------------------------

NTSTATUS OstrelK1Card::gpioAmount(PULONG gpiCount, PULONG gpoCount)
{
    *gpiCount = 2;
    *gpoCount = 2;
    return STATUS_SUCCESS;
}

// Both outputs share one register, so the other output's bit is read and written back unchanged.
// With the register at 1, index 1 and state 1 give bit 2 and write 3. Any nonzero state means on,
// and nothing is written if the output already has that level.
NTSTATUS OstrelK1Card::setGpo(ULONG index, ULONG state)
{
    if (index >= 2)
        return STATUS_INVALID_PARAMETER;
    const ULONG bit = 1u << index;
    const ULONG current = gpio_.read(kGpoStates);
    const bool on = state != 0;
    if (((current & bit) != 0) == on)
        return STATUS_SUCCESS;
    gpio_.write(kGpoStates, on ? (current | bit) : (current & ~bit));
    return STATUS_SUCCESS;
}

// Yields 0 or 1, from the input register or, for an output, from the register setGpo writes. With
// an index above 1, *state is left untouched.
NTSTATUS OstrelK1Card::gpioState(BOOLEAN isInput, ULONG index, PULONG state)
{
    if (index >= 2)
        return STATUS_INVALID_PARAMETER;
    *state = (gpio_.read(isInput ? kGpiStates : kGpoStates) >> index) & 1;
    return STATUS_SUCCESS;
}

// ---- units and registers ---------------------------------------------------------------

NTSTATUS OstrelK1Card::hwUnits(CardHwUnits* units)
{
    units->designId = control_.read(kDesignId);
    units->controlVersion = control_.read(kControlVersion);
    units->mixerVersion = mixer_.read(kUnitVersion);
    units->ampInVersion = ampIn_.read(kUnitVersion);
    units->ampOutVersion = ampOut_.read(kUnitVersion);
    // One read gives both fields, so they describe the same image: 0x800000D5 is build 213 with
    // factoryImage 1.
    ULONG build = control_.read(kFpgaBuild);
    units->fpgaBuild = build & 0x7FFFFFFF;
    units->factoryImage = UCHAR(build >> 31);
    return STATUS_SUCCESS;
}

// Fills words from index kDumpMcuWords on and leaves the entries before it untouched. The order
// and bounds of the ranges fix each register's index in the dump, so a changed range moves all
// that follow; the assert catches a wrong total in checked builds.
NTSTATUS OstrelK1Card::dumpRegisters(ULONG words[kDumpWords])
{
    ULONG w = kDumpMcuWords;
    // Both bounds are inclusive: 0x00 to 0x40 is 17 words.
    auto range = [&](const RegisterBlock& block, ULONG from, ULONG to) {
        for (ULONG offset = from; offset <= to; offset += 4)
            words[w++] = block.read(offset);
    };
    range(control_, 0x00, 0x40);     // words 8-24
    range(control_, 0x100, 0x104);   // 25, 26
    range(mixer_, 0x00, 0x84);       // 27-60
    range(codec_, 0x00, 0x10);       // 61-65
    range(ampIn_, 0x00, 0x28);       // 66-76
    range(ampOut_, 0x00, 0x28);      // 77-87
    range(meters_, 0x00, 0x04);      // 88, 89
    // Covers the level and peak pairs of all 16 channels, so a dump closes their measurement
    // windows just as channelIndicators does.
    range(meters_, 0x0C, 0x88);      // 90-121
    range(meters_, 0x8C, 0x90);      // 122, 123
    words[w++] = gpio_.read(kGpiStates);  // 124
    words[w++] = gpio_.read(kGpoStates);  // 125
    NT_ASSERT(w == kDumpWords);
    return STATUS_SUCCESS;
}

// The register holds a bypass, the reverse of the argument: 1 writes 0 and puts the converter in
// the path, 0 writes 1. asrc() inverts it again.
NTSTATUS OstrelK1Card::setAsrc(ULONG on)
{
    codec_.write(kConverterBypass, (on & 0xFF) ^ 1);
    return STATUS_SUCCESS;
}

NTSTATUS OstrelK1Card::asrc(PUCHAR on)
{
    *on = codec_.read(kConverterBypass) == 0;
    return STATUS_SUCCESS;
}

// Replaces the whole register; a caller changing some bits has to start from controlWord().
NTSTATUS OstrelK1Card::setControlWord(ULONG value)
{
    control_.write(kControlWord, value);
    return STATUS_SUCCESS;
}

NTSTATUS OstrelK1Card::controlWord(PULONG value)
{
    *value = control_.read(kControlWord);
    return STATUS_SUCCESS;
}

// packed: bytes 0-3 the port index, byte 4 enable, byte 5 flag, byte 6
// field A, byte 7 field B.
NTSTATUS OstrelK1Card::setPortConfig(ULONG64 packed)
{
    const ULONG index = ULONG(packed);
    if (index > 1)
        return STATUS_INVALID_PARAMETER;
    auto byte = [packed](ULONG n) { return ULONG((packed >> (8 * n)) & 0xFF); };
    // For example 0x0A03010100000001 is port 1 with enable and flag set, field A 3 and field B 10:
    // 0x81030A00 goes to offset 0x3C. Bits 0-7 and bit 25, which portConfig reports as low and
    // status, are written as 0.
    ULONG value = byte(6) << 16 | ULONG(byte(5) != 0) << 24 | ULONG(byte(4) != 0) << 31 | byte(7) << 8;
    control_.write(kPortConfig + 4 * index, value);
    return STATUS_SUCCESS;
}

NTSTATUS OstrelK1Card::portConfig(ULONG index, PortConfigState* state)
{
    if (index > 1)
        return STATUS_INVALID_PARAMETER;
    // Reverses the layout of setPortConfig; the UCHAR casts cut each field to its eight bits.
    ULONG value = control_.read(kPortConfig + 4 * index);
    state->index = index;
    state->enable = UCHAR(value >> 31 & 1);
    state->flag = UCHAR(value >> 24 & 1);
    state->status = UCHAR(value >> 25 & 1);
    state->fieldA = UCHAR(value >> 16);
    state->fieldB = UCHAR(value >> 8);
    state->low = UCHAR(value);
    return STATUS_SUCCESS;
}

// ---- meters ------------------------------------------------------------------------

// Per channel the level, then the peak: reading a level closes that
// channel's measurement window, which its peak and its clip flag then show.
// A level read closes no other channel's window, so one read of the clip
// flags after the levels gives every channel its flag.
NTSTATUS OstrelK1Card::channelIndicators(ULONG count, ChannelIndicator* records)
{
    // Also the bound of gainMirror_, which is indexed by the same channel number below.
    if (count > kIndicatorChannels)
        return STATUS_INVALID_PARAMETER;
    if (count == 0)
        return STATUS_SUCCESS;
    for (ULONG i = 0; i < count; ++i) {
        // Channel 3, for example, has its level at 0x24 and its peak at 0x28.
        records[i].levelAccumulator = meters_.read(kMeterLevel + 8 * i);
        records[i].peak = meters_.read(kMeterLevel + 4 + 8 * i);
        // Comes from memory, not from the card, so it is right only while every gain write also
        // updates the mirror.
        records[i].gainCode = gainMirror_[i];
    }
    const ULONG clipFlags = meters_.read(kClipFlags);
    for (ULONG i = 0; i < count; ++i)
        records[i].clip = (clipFlags >> i) & 1;
    return STATUS_SUCCESS;
}

NTSTATUS OstrelK1Card::setClipThreshold(ULONG threshold)
{
    meters_.write(kClipThreshold, threshold);
    return STATUS_SUCCESS;
}

NTSTATUS OstrelK1Card::clipThreshold(PULONG threshold)
{
    *threshold = meters_.read(kClipThreshold);
    return STATUS_SUCCESS;
}

// ---- stored configuration -------------------------------------------------------------

NTSTATUS OstrelK1Card::serializeConfig(ConfigWriter* writer)
{
    NTSTATUS status = OstrelCard::serializeConfig(writer);
    if (!NT_SUCCESS(status)) {
        DbgPrint("%s() : Error 0x%08x when storing super class configuration", "OstrelK1Card::serializeConfig",
                 status);
        return status;
    }
    // 62 is the sum of the word counts added below, at 8 units of room each. Checking it up front
    // means this class's part is stored whole or not at all; a new add has to raise it.
    if (writer->roomLeft() < 62 * 8)
        return STATUS_INSUFFICIENT_RESOURCES;
    writer->add(control_.at(kStoredWord), 1);
    writer->add(control_.at(kOptionRegister), 2);  // option register, clock configuration
    writer->add(ampIn_.at(kGainBank), 8);
    writer->add(ampIn_.at(kGainBank), 8);
    // Eight words from 0x0C span the main bank and the auxiliary bank at 0x1C.
    writer->add(ampOut_.at(kGainBank), 8);
    // Eight outputs of four registers each, with two cross-point codes to a register.
    writer->add(mixer_.at(kMixerCrossPoints), 32);
    writer->add(codec_.at(kCodecGain), 3);  // both codec gains, converter bypass
    return STATUS_SUCCESS;
}
