// OstrelCard: identity, the rate arbitration and the option hooks common to
// every card.
#include "ostrel_card.h"

#include "command_handler.h"
#include "ostrel_card_factory.h"
#include "common/card_binding.h"

// The option starts as the factory's shared no-option object, so the option hooks below can
// forward through option_ before a model sets a real one.
OstrelCard::OstrelCard(PUNKNOWN outerUnknown, OstrelCardFactory* factory)
    : CUnknown(outerUnknown), factory_(factory), option_(factory->noOption())
{
    IoInitializeRemoveLock(&removeLock_, factory->poolTag(), 0, 0);
}

// Undoes the start in dependency order and copes with one that stopped halfway, since members not
// yet set are null or zero. Buffers leave their channels before the channels are released, and
// both happen before the PCIe object that owns the mappings is deleted.
OstrelCard::~OstrelCard()
{
    DbgPrint("%p::%s() : CALLED\n", this, "OstrelCard::~OstrelCard");
    // A nonzero instance_ means setModelIdentity ran, so modelInstances_ is set and this card's
    // count has to be given back.
    if (instance_ != 0)
        InterlockedDecrement(modelInstances_);
    // The no-option object belongs to the factory and outlives this card; only an option handed
    // over through setOption is deleted here.
    if (option_ && option_ != factory_->noOption())
        delete option_;
    option_ = nullptr;

    for (ULONG i = 0; i < kRingBuffers; ++i) {
        if (playbackChannel_ && playbackRing_[i])
            playbackChannel_->removeBuffer(playbackRing_[i]);
        if (captureChannel_ && captureRing_[i])
            captureChannel_->removeBuffer(captureRing_[i]);
        playbackRing_[i] = captureRing_[i] = nullptr;
    }

    while (CommandHandler* handler = commandChain_) {
        // The successor has to be read before its handler is deleted. The loop also copes with a
        // chain that was only partly built.
        commandChain_ = handler->successor();
        delete handler;
    }

    if (pcie_) {
        pcie_->releaseChannel(playbackChannel_);
        pcie_->releaseChannel(captureChannel_);
    }
    playbackChannel_ = captureChannel_ = nullptr;

    // Only a card that attached itself was counted; one that is destroyed
    // while still bound (a start that failed after the attach) must not be
    // found by a later request.
    if (attached_) {
        detachCardIfBound(this, deviceObject_);
        countAttachedCardDestroyed();
    }
    mcu_.reset();
    // Interrupts masked and disconnected, channel memory freed, BARs unmapped.
    delete pcie_;
    pcie_ = nullptr;
}

NTSTATUS OstrelCard::NonDelegatingQueryInterface(REFIID iid, PVOID* object)
{
    if (!object)
        return STATUS_INVALID_PARAMETER;
    // The casts matter: the interfaces are separate base classes at different offsets in the
    // object, so a plain this pointer would give callers the wrong method table.
    if (IsEqualGUID(iid, IID_IOstrelCard)) {
        *object = static_cast<IOstrelCard*>(this);
    } else if (IsEqualGUID(iid, IID_IAdapterPowerManagement)) {
        *object = static_cast<IAdapterPowerManagement*>(this);
    } else {
        // The base class takes its own reference when it succeeds, so this path returns without
        // reaching the AddRef below.
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    AddRef();
    return STATUS_SUCCESS;
}

// ---- endpoints and descriptors ------------------------------------------------------

ULONG OstrelCard::endpointPairCount()
{
    ULONG render = modelRenderEndpointCount();
    ULONG capture = modelCaptureEndpointCount();
    // Pairs are counted by the longer direction: 4 render and 2 capture endpoints give 4 pairs,
    // the last two without a capture side.
    return render > capture ? render : capture;
}

VOID OstrelCard::setModelIdentity(volatile LONG* modelInstances, const EndpointPairDesc* pairs)
{
    modelInstances_ = modelInstances;
    // The increment returns the new value, so the first card of a model gets 1 and 0 stays free to
    // mean that no number was taken. The pair table is kept by pointer and must outlive the card.
    instance_ = ULONG(InterlockedIncrement(modelInstances));
    pairs_ = pairs;
}

const EndpointPairDesc* OstrelCard::modelEndpointPairDesc(ULONG index)
{
    // Null is returned before the model identity is set as well as for an index past the last
    // pair.
    return pairs_ && index < endpointPairCount() ? &pairs_[index] : nullptr;
}

NTSTATUS OstrelCard::latencyInfo(CardLatencyInfo* info)
{
    if (!info)
        return STATUS_INVALID_PARAMETER;
    *info = {hwLatency_, 1, 1};
    return STATUS_SUCCESS;
}

NTSTATUS OstrelCard::clockRegisterInfo(CardClockRegister* info)
{
    if (!info)
        return STATUS_INVALID_PARAMETER;
    *info = {mcu_.clockRegisterAddress(), 32, 1, 1, 1};
    return STATUS_SUCCESS;
}

NTSTATUS OstrelCard::dmaConfigCopy(PDEVICE_DESCRIPTION description)
{
    if (!description)
        return STATUS_INVALID_PARAMETER;
    *description = dmaConfig_;
    return STATUS_SUCCESS;
}

// ---- sampling rate --------------------------------------------------------------------

ULONG OstrelCard::minSamplingRate() { return openStreamCount() == 0 ? minSupportedSamplingRate() : samplingRate(); }

// While a stream is open the minimum and maximum both collapse to the current rate, so a caller
// sees a range of one value.
ULONG OstrelCard::maxSamplingRate() { return openStreamCount() == 0 ? maxSupportedSamplingRate() : samplingRate(); }

NTSTATUS OstrelCard::currentSamplingRate(PULONG rate)
{
    if (!rate)
        return STATUS_INVALID_PARAMETER;
    *rate = samplingRate();
    return STATUS_SUCCESS;
}

NTSTATUS OstrelCard::lockedSamplingRate(PULONG rate)
{
    if (!rate)
        return STATUS_INVALID_PARAMETER;
    *rate = lockedRate_;
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
NTSTATUS OstrelCard::changeSamplingRate(ULONG rate)
{
    PAGED_CODE();
    // Asking for the current rate succeeds before any other check, even with a lock set or streams
    // open.
    if (samplingRate() == rate)
        return STATUS_SUCCESS;
    if (lockedRate_ != 0)
        return STATUS_UNSUCCESSFUL;
    // An active external source sets the rate itself.
    ULONG source = 0;
    // Sources 0 to 2 are refused, and so is a source that cannot be read.
    if (!NT_SUCCESS(clockSource(&source)) || source < 3)
        return STATUS_UNSUCCESSFUL;
    if (openStreamCount() != 0)
        return STATUS_RESOURCE_IN_USE;
    return setSamplingRate(rate);
}

BOOLEAN OstrelCard::isSamplingRateAccepted(ULONG rate)
{
    // With no stream open every supported rate is acceptable; otherwise a new stream has to join
    // at the rate already running.
    if (openStreamCount() == 0)
        return isSamplingRateSupported(rate);
    return rate == samplingRate() && isSamplingRateSupported(rate);
}

_Use_decl_annotations_
NTSTATUS OstrelCard::lockSamplingRate(ULONG rate)
{
    PAGED_CODE();
    if (openStreamCount() != 0)
        return STATUS_UNSUCCESSFUL;
    // The old lock is cleared first because changeSamplingRate refuses every new rate while one is
    // set. Moving from 48000 to 96000 clears the lock, changes the rate, then stores 96000; if the
    // change fails, no lock remains.
    lockedRate_ = 0;
    NTSTATUS status = changeSamplingRate(rate);
    if (NT_SUCCESS(status))
        lockedRate_ = rate;
    return status;
}

_Use_decl_annotations_
NTSTATUS OstrelCard::setClockPriorities(ULONG packed)
{
    PAGED_CODE();
    // The three low bytes are checked before anything is written, so a bad value changes nothing.
    // 0x010203 passes, with 3 as the first choice; 0x010403 fails on its middle byte. The top byte
    // is ignored.
    for (ULONG i = 0; i < 3; ++i)
        if (((packed >> (8 * i)) & 0xFF) >= 4)
            return STATUS_INVALID_PARAMETER;
    mcu_.setPriorities(packed & 0xFFFFFF);
    // A lock only holds while the internal clock is the first choice.
    if ((packed & 0xFF) != 3)
        lockedRate_ = 0;
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
NTSTATUS OstrelCard::setHwLatency(LONG latency)
{
    PAGED_CODE();
    if (openStreamCount() != 0)
        return STATUS_RESOURCE_IN_USE;
    // The comparison is signed, so a negative latency is refused instead of turning into a huge
    // unsigned one. Both limits, 8 and 96, are allowed.
    if (latency < LONG(kMinHwLatency) || latency > LONG(kMaxHwLatency))
        return STATUS_INVALID_PARAMETER;
    hwLatency_ = ULONG(latency);
    return STATUS_SUCCESS;
}

// ---- option -----------------------------------------------------------------------------

_Use_decl_annotations_
NTSTATUS OstrelCard::setOption(CardOption* option)
{
    PAGED_CODE();
    // An option can be set once. On success the card owns it and deletes it in its destructor; on
    // refusal the caller still owns the one it passed.
    if (option_ != factory_->noOption()) {
        DbgPrint("%p::%s() : An option is already set %p", this, "OstrelCard::setOption", option_);
        return STATUS_INVALID_STATE_TRANSITION;
    }
    option_ = option;
    return STATUS_SUCCESS;
}

ULONG OstrelCard::addTopologyNodes(ITopologyNodeTables* tables, ULONG firstNode)
{
    // The option also receives the card itself, unlike in the other hooks, which pass only the
    // node type and its arguments.
    return option_->addTopologyNodes(this, tables, firstNode);
}

NTSTATUS OstrelCard::nodeCapabilities(ULONG nodeType, PULONG capabilities)
{
    return option_->nodeCapabilities(nodeType, capabilities);
}

NTSTATUS OstrelCard::nodeChannelInfo(ULONG nodeType, PLONG minimum, PLONG maximum)
{
    return option_->nodeChannelInfo(nodeType, minimum, maximum);
}

NTSTATUS OstrelCard::nodeBool(ULONG nodeType, ULONG channel, PULONG value)
{
    return option_->nodeBool(nodeType, channel, value);
}

NTSTATUS OstrelCard::nodeValue(ULONG nodeType, ULONG channel, PLONG value)
{
    return option_->nodeValue(nodeType, channel, value);
}

NTSTATUS OstrelCard::setNodeBool(ULONG nodeType, ULONG channel, BOOLEAN value)
{
    return option_->setNodeBool(nodeType, channel, value);
}

NTSTATUS OstrelCard::setNodeValue(ULONG nodeType, ULONG channel, LONG value)
{
    return option_->setNodeValue(nodeType, channel, value);
}
