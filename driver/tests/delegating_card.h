// IOstrelCard forwarding every operation to another card object: test
// doubles derive from it and replace the few operations they stand in for.
// Built without RTTI, like the driver classes it talks to.
#pragma once

#include "control/ostrel_card_itf.h"

namespace rig {

// Sits between a caller and a real card: an operation the double does not override goes to the
// same-named method of inner_, with arguments and result unchanged. Identity and lifetime are the
// exception and are answered here: QueryInterface hands out this object, and AddRef and Release
// work on a count separate from the inner card's. The wrapper's whole lifetime costs the inner
// card one reference, taken in the constructor and given back in the destructor. Delegation runs
// one way: when the inner card calls its own virtual methods it reaches its own versions, not the
// double's overrides.
class DelegatingCard : public IOstrelCard {
public:
    // Holds a reference to `inner` until the last reference to this goes.
    explicit DelegatingCard(IOstrelCard* inner) : inner_(inner) { inner_->AddRef(); }
    // Virtual because Release deletes through a DelegatingCard pointer; without it a double's own
    // members would not be destroyed. The base destructor runs after the derived one, so a double
    // may still use inner_ while it is being torn down.
    virtual ~DelegatingCard() { inner_->Release(); }
    // A copy would hold the same inner_ without an AddRef of its own, and the two destructors
    // would then release one reference twice.
    DelegatingCard(const DelegatingCard&) = delete;
    DelegatingCard& operator=(const DelegatingCard&) = delete;

    // Answered here and not forwarded: the inner card would return its own pointer, and calls made
    // through that would bypass the double's overrides.
    NTSTATUS QueryInterface(REFIID iid, PVOID* object) override
    {
        if (iid == IID_IOstrelCard || iid == IID_IUnknown) {
            *object = static_cast<IOstrelCard*>(this);
            // The pointer handed out carries its own reference, which the caller gives back with
            // Release.
            AddRef();
            return STATUS_SUCCESS;
        }
        *object = nullptr;
        // An unknown interface leaves a null pointer and takes no reference, so the caller has
        // nothing to release.
        return STATUS_INVALID_PARAMETER;
    }
    ULONG AddRef() override { return ULONG(InterlockedIncrement(&references_)); }
    ULONG Release() override
    {
        // The decremented value is kept in a local because the object may be gone by the time it
        // is returned; references_ must not be read after the delete. The interlocked result also
        // ensures that, of several threads releasing at once, just one sees 0.
        LONG n = InterlockedDecrement(&references_);
        if (n == 0)
            delete this;
        return ULONG(n);
    }

    // The inner card initializes itself, not the wrapper: a pointer to itself that it passes on
    // during this call leads to the inner object and past the double's overrides.
    NTSTATUS DelayedInit(CardResources* resources, PDEVICE_OBJECT deviceObject, PDEVICE_OBJECT physicalDeviceObject) override { return inner_->DelayedInit(resources, deviceObject, physicalDeviceObject); }
    ULONG captureEndpointCount() override { return inner_->captureEndpointCount(); }
    ULONG renderEndpointCount() override { return inner_->renderEndpointCount(); }
    ULONG endpointPairCount() override { return inner_->endpointPairCount(); }
    // The inner card's pointer is passed on without a copy. A double that wants to change a
    // descriptor has to return one of its own, in storage that outlives the call.
    const EndpointPairDesc* endpointPairDesc(ULONG index) override { return inner_->endpointPairDesc(index); }
    ULONG_PTR identityA(ULONG_PTR value) override { return inner_->identityA(value); }
    ULONG_PTR identityB(ULONG_PTR value) override { return inner_->identityB(value); }
    // Setter and getter are forwarded independently, here and in the gain pairs below. A double
    // that keeps a gain itself has to replace both, or the getter goes on reporting the inner
    // card's value.
    ULONG setExternalInGain(ULONG index, ULONG code) override { return inner_->setExternalInGain(index, code); }
    ULONG externalInGain(ULONG index) override { return inner_->externalInGain(index); }
    ULONG setCaptureGain(ULONG index, ULONG code) override { return inner_->setCaptureGain(index, code); }
    ULONG captureGain(ULONG index) override { return inner_->captureGain(index); }
    ULONG setAnalogInGain(ULONG index, ULONG code) override { return inner_->setAnalogInGain(index, code); }
    ULONG analogInGain(ULONG index) override { return inner_->analogInGain(index); }
    // All three arguments are ULONG, so the compiler does not notice a swap: the order is input,
    // output, code.
    ULONG setMixerGain(ULONG input, ULONG output, ULONG code) override { return inner_->setMixerGain(input, output, code); }
    ULONG mixerGain(ULONG input, ULONG output) override { return inner_->mixerGain(input, output); }
    ULONG setExternalOutGain(ULONG index, ULONG code) override { return inner_->setExternalOutGain(index, code); }
    ULONG externalOutGain(ULONG index) override { return inner_->externalOutGain(index); }
    ULONG setPlaybackGain(ULONG index, ULONG code) override { return inner_->setPlaybackGain(index, code); }
    ULONG playbackGain(ULONG index) override { return inner_->playbackGain(index); }
    ULONG minSamplingRate() override { return inner_->minSamplingRate(); }
    ULONG maxSamplingRate() override { return inner_->maxSamplingRate(); }
    // The wrapper does not write to the out-parameter. An override that does not forward has to
    // fill *rate itself before it reports success.
    NTSTATUS currentSamplingRate(PULONG rate) override { return inner_->currentSamplingRate(rate); }
    NTSTATUS lockedSamplingRate(PULONG rate) override { return inner_->lockedSamplingRate(rate); }
    NTSTATUS changeSamplingRate(ULONG rate) override { return inner_->changeSamplingRate(rate); }
    BOOLEAN isSamplingRateAccepted(ULONG rate) override { return inner_->isSamplingRateAccepted(rate); }
    // The progress object goes straight to the inner card, so its onFrameMoved calls do not pass
    // through the wrapper. A double that wants to see them has to hand on an IStreamProgress of
    // its own.
    NTSTATUS openStream(const StreamId* id, IStreamProgress* progress, StreamAudioBuffer* buffer, const StreamFormat* format) override { return inner_->openStream(id, progress, buffer, format); }
    // Close, start and stop find the stream by its id in the inner card. A double that answers
    // openStream without forwarding it has to take over these three for that id as well.
    NTSTATUS closeStream(const StreamId* id) override { return inner_->closeStream(id); }
    NTSTATUS startStream(const StreamId* id) override { return inner_->startStream(id); }
    NTSTATUS stopStream(const StreamId* id) override { return inner_->stopStream(id); }
    NTSTATUS reserved32() override { return inner_->reserved32(); }
    NTSTATUS latencyInfo(CardLatencyInfo* info) override { return inner_->latencyInfo(info); }
    ULONG ringBufferBytes() override { return inner_->ringBufferBytes(); }
    NTSTATUS clockRegisterInfo(CardClockRegister* info) override { return inner_->clockRegisterInfo(info); }
    NTSTATUS dmaConfigCopy(PDEVICE_DESCRIPTION description) override { return inner_->dmaConfigCopy(description); }
    NTSTATUS currentClockSource(PULONG source) override { return inner_->currentClockSource(source); }
    NTSTATUS syncSourceAvailable(ULONG index, PUCHAR available) override { return inner_->syncSourceAvailable(index, available); }
    NTSTATUS setClockPriorities(ULONG packed) override { return inner_->setClockPriorities(packed); }
    ULONG addTopologyNodes(ITopologyNodeTables* tables, ULONG firstNode) override { return inner_->addTopologyNodes(tables, firstNode); }
    NTSTATUS nodeCapabilities(ULONG nodeType, PULONG capabilities) override { return inner_->nodeCapabilities(nodeType, capabilities); }
    NTSTATUS nodeChannelInfo(ULONG nodeType, PLONG minimum, PLONG maximum) override { return inner_->nodeChannelInfo(nodeType, minimum, maximum); }
    NTSTATUS nodeBool(ULONG nodeType, ULONG channel, PULONG value) override { return inner_->nodeBool(nodeType, channel, value); }
    NTSTATUS nodeValue(ULONG nodeType, ULONG channel, PLONG value) override { return inner_->nodeValue(nodeType, channel, value); }
    // The setter takes a BOOLEAN, but nodeBool above returns the value through a PULONG, so an
    // override of the getter has to write a full ULONG.
    NTSTATUS setNodeBool(ULONG nodeType, ULONG channel, BOOLEAN value) override { return inner_->setNodeBool(nodeType, channel, value); }
    NTSTATUS setNodeValue(ULONG nodeType, ULONG channel, LONG value) override { return inner_->setNodeValue(nodeType, channel, value); }
    PCSTR modelName() override { return inner_->modelName(); }
    ULONG instanceNumber() override { return inner_->instanceNumber(); }
    NTSTATUS setSamplingRate(ULONG rate) override { return inner_->setSamplingRate(rate); }
    ULONG samplingRate() override { return inner_->samplingRate(); }
    BOOLEAN isSamplingRateSupported(ULONG rate) override { return inner_->isSamplingRateSupported(rate); }
    ULONG sampleCounter() override { return inner_->sampleCounter(); }
    NTSTATUS initializeStep(CardResources* resources, PDEVICE_OBJECT deviceObject) override { return inner_->initializeStep(resources, deviceObject); }
    ULONG modelCaptureEndpointCount() override { return inner_->modelCaptureEndpointCount(); }
    ULONG modelRenderEndpointCount() override { return inner_->modelRenderEndpointCount(); }
    // A separate virtual from minSamplingRate, as the model endpoint counts are from
    // captureEndpointCount and renderEndpointCount. Replacing one leaves the other answering from
    // the inner card.
    ULONG minSupportedSamplingRate() override { return inner_->minSupportedSamplingRate(); }
    ULONG maxSupportedSamplingRate() override { return inner_->maxSupportedSamplingRate(); }
    const EndpointPairDesc* modelEndpointPairDesc(ULONG index) override { return inner_->modelEndpointPairDesc(index); }
    ULONG channelsPerDirection() override { return inner_->channelsPerDirection(); }
    ULONG modelRingBufferBytes() override { return inner_->modelRingBufferBytes(); }
    ULONG playbackChannelCount() override { return inner_->playbackChannelCount(); }
    NTSTATUS gpioAmount(PULONG gpiCount, PULONG gpoCount) override { return inner_->gpioAmount(gpiCount, gpoCount); }
    ULONG captureChannelCount() override { return inner_->captureChannelCount(); }
    OstrelSecondaryStream* playbackStreamSlot(ULONG endpointIndex) override { return inner_->playbackStreamSlot(endpointIndex); }
    OstrelSecondaryStream* captureStreamSlot(ULONG endpointIndex) override { return inner_->captureStreamSlot(endpointIndex); }
    NTSTATUS setGpo(ULONG index, ULONG state) override { return inner_->setGpo(index, state); }
    NTSTATUS gpioState(BOOLEAN isInput, ULONG index, PULONG state) override { return inner_->gpioState(isInput, index, state); }
    NTSTATUS clockSource(PULONG source) override { return inner_->clockSource(source); }
    NTSTATUS syncSignalPresent(ULONG index, PUCHAR present) override { return inner_->syncSignalPresent(index, present); }
    // Returns the address of a stream pointer, not the stream: a caller can change the entry
    // through it without another call that a double could intercept. The same holds for the other
    // three entry methods.
    OstrelSecondaryStream** openPlaybackEntry(ULONG endpointIndex) override { return inner_->openPlaybackEntry(endpointIndex); }
    NTSTATUS syncSourceLock(ULONG index, SyncSourceLockState* state) override { return inner_->syncSourceLock(index, state); }
    OstrelSecondaryStream** openCaptureEntry(ULONG endpointIndex) override { return inner_->openCaptureEntry(endpointIndex); }
    OstrelSecondaryStream** runningPlaybackEntry(ULONG endpointIndex) override { return inner_->runningPlaybackEntry(endpointIndex); }
    OstrelSecondaryStream** runningCaptureEntry(ULONG endpointIndex) override { return inner_->runningCaptureEntry(endpointIndex); }
    NTSTATUS applyDefaults() override { return inner_->applyDefaults(); }
    // The inner card does this work on itself; an override of defaultSamplingRate in the double
    // does not change the rate it restores.
    NTSTATUS restoreDefaultSamplingRate() override { return inner_->restoreDefaultSamplingRate(); }
    NTSTATUS hwUnits(CardHwUnits* units) override { return inner_->hwUnits(units); }
    // The array parameter is really a pointer, so kDumpWords is not enforced by the compiler; the
    // caller has to provide that many words.
    NTSTATUS dumpRegisters(ULONG words[kDumpWords]) override { return inner_->dumpRegisters(words); }
    NTSTATUS setAsrc(ULONG on) override { return inner_->setAsrc(on); }
    NTSTATUS asrc(PUCHAR on) override { return inner_->asrc(on); }
    NTSTATUS setControlWord(ULONG value) override { return inner_->setControlWord(value); }
    NTSTATUS controlWord(PULONG value) override { return inner_->controlWord(value); }
    NTSTATUS setPortConfig(ULONG64 packed) override { return inner_->setPortConfig(packed); }
    NTSTATUS portConfig(ULONG index, PortConfigState* state) override { return inner_->portConfig(index, state); }
    // The wrapper does not compare count with the size of records.
    NTSTATUS channelIndicators(ULONG count, ChannelIndicator* records) override { return inner_->channelIndicators(count, records); }
    NTSTATUS setClipThreshold(ULONG threshold) override { return inner_->setClipThreshold(threshold); }
    NTSTATUS clipThreshold(PULONG threshold) override { return inner_->clipThreshold(threshold); }
    ULONG setAmpOutGain(ULONG index, ULONG code) override { return inner_->setAmpOutGain(index, code); }
    ULONG ampOutGain(ULONG index) override { return inner_->ampOutGain(index); }
    ULONG defaultSamplingRate() override { return inner_->defaultSamplingRate(); }
    ULONG setAmpInGain(ULONG index, ULONG code) override { return inner_->setAmpInGain(index, code); }
    ULONG ampInGain(ULONG index) override { return inner_->ampInGain(index); }
    ULONG setCodecGain(ULONG index, ULONG code) override { return inner_->setCodecGain(index, code); }
    ULONG codecGain(ULONG index) override { return inner_->codecGain(index); }
    ULONG setAmpInAuxGain(ULONG index, ULONG code) override { return inner_->setAmpInAuxGain(index, code); }
    ULONG ampInAuxGain(ULONG index) override { return inner_->ampInAuxGain(index); }
    ULONG setAmpOutAuxGain(ULONG index, ULONG code) override { return inner_->setAmpOutAuxGain(index, code); }
    ULONG ampOutAuxGain(ULONG index) override { return inner_->ampOutAuxGain(index); }
    ULONG setMixerCrossPoint(ULONG input, ULONG output, ULONG code) override { return inner_->setMixerCrossPoint(input, output, code); }
    ULONG mixerCrossPoint(ULONG input, ULONG output) override { return inner_->mixerCrossPoint(input, output); }
    ULONG channelsPerEndpoint() override { return inner_->channelsPerEndpoint(); }
    // The writer gets the inner card's configuration; values that a double answers on its own do
    // not appear in it unless it overrides this too.
    NTSTATUS serializeConfig(ConfigWriter* writer) override { return inner_->serializeConfig(writer); }
    ULONG dmaParameterA() override { return inner_->dmaParameterA(); }
    ULONG dmaParameterB() override { return inner_->dmaParameterB(); }

protected:
    // Protected so that an override can do its part and then call the original. It must not be
    // null, since the constructor calls AddRef on it at once. The destructor releases whatever it
    // points to, so a double that redirects it has to move the reference along.
    IOstrelCard* inner_;

private:
    // Starts at 1 for whoever creates the object, who therefore ends with Release and without an
    // AddRef of its own. For example: creation gives 1, a successful QueryInterface 2, and two
    // Releases lead through 1 to 0, which deletes the object and releases the inner card.
    volatile LONG references_ = 1;
};

}  // namespace rig
