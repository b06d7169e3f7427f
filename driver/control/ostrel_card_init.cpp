// OstrelCard: the start of a card, from DelayedInit to the command chain.
#include "common/card_binding.h"
#include "common/error_log.h"
#include "ostrel_card.h"
#include "ostrel_card_factory.h"

// Takes a card from its bare resources to an attached, working device. DelayedInit resets the
// fields and both mutexes, then hands over to initializeStep, which creates the PCIe object, sizes
// the DMA, connects mcu_ to its registers, fills both rings, attaches the card and builds the
// command chain. The stored configuration is replayed only after that, because it needs mcu_ and
// the exchange memory. A failed step or shutdown registration detaches the card again, while flash
// errors are ignored.
_Use_decl_annotations_
NTSTATUS OstrelCard::DelayedInit(CardResources* resources, PDEVICE_OBJECT deviceObject,
                                 PDEVICE_OBJECT physicalDeviceObject)
{
    PAGED_CODE();
    DbgPrint("%p::%s() : CALLED\n", this, "OstrelCard::DelayedInit");
    // errorLogObject_ is not set yet at this point, so the entry goes to the physical device
    // object from the parameters.
    if (!IoIsWdmVersionAvailable(6, 0)) {
        writeErrorLogEntry(physicalDeviceObject, kErrorLogOldSystem);
        return STATUS_INVALID_PARAMETER;
    }
    if (!resources)
        return STATUS_INVALID_PARAMETER;

    errorLogObject_ = physicalDeviceObject;
    deviceObject_ = deviceObject;
    commandChain_ = nullptr;
    playbackChannel_ = captureChannel_ = nullptr;
    flashWriteKey_ = 0;
    lockedRate_ = 0;
    lastSampleCounter_ = 0;
    powerState_ = PowerDeviceD0;
    hwLatency_ = kInitialHwLatency;
    option_ = factory()->noOption();
    // Both values must be in the record before initializeStep copies it to identity_, because
    // pcie_->delayedInit receives that copy.
    resources->dmaParameterA = dmaParameterA();
    resources->dmaParameterB = dmaParameterB();
    identity_ = {};
    KeInitializeGuardedMutex(&commandMutex_);
    KeInitializeGuardedMutex(&flashMutex_);

    NTSTATUS status = initializeStep(resources, deviceObject);
    if (!NT_SUCCESS(status)) {
        // A card that does not start is released at once: no request may
        // find it from now on (the model's step can fail after the attach).
        detachCardIfBound(this, deviceObject_);
        writeErrorLogEntry(errorLogObject_, kErrorLogInitFailed);
        return status;
    }

    // The stored configuration is a convenience: none of these stops a start.
    BOOLEAN holdsRecord = FALSE;
    // Leaves the page in the exchange memory, where applyStartupConfig expects it. An erased page
    // also sets holdsRecord; its count of 0xFFFFFFFF is then turned down by applyStartupConfig.
    loadCurrentConfig(&holdsRecord);
    if (holdsRecord)
        applyStartupConfig();
    startupConfigReplayed();
    // Must follow the replay: it zeroes the exchange memory and would wipe the record that
    // applyStartupConfig reads.
    updProdAera();

    status = IoRegisterShutdownNotification(deviceObject);
    if (!NT_SUCCESS(status))
        detachCardIfBound(this, deviceObject_);
    return status;
}

VOID OstrelCard::fillDmaConfig()
{
    // 384 * C bytes is the largest DMA buffer (96 frames of C 32-bit
    // samples); each of the 2 x 20 ring buffers has a 128-byte margin.
    const ULONG channels = channelsPerDirection();
    const ULONG pairs = identity_.dmaCount;
    dmaConfig_ = {};
    dmaConfig_.Version = DEVICE_DESCRIPTION_VERSION;
    dmaConfig_.Master = TRUE;
    dmaConfig_.ScatterGather = TRUE;
    dmaConfig_.Dma64BitAddresses = TRUE;
    dmaConfig_.DmaChannel = pairs;
    dmaConfig_.InterfaceType = PCIBus;
    dmaConfig_.DmaAddressWidth = 64;
    // One largest buffer plus both rings of every pair. With the figures above, 8 channels and one
    // pair give 3072 + 40 * (3072 + 128) = 131072 bytes.
    dmaConfig_.MaximumLength = kRingBytesPerChannel * channels +
                               2 * kRingBuffers * (kRingBytesPerChannel * channels + 128) * pairs;
}

_Use_decl_annotations_
NTSTATUS OstrelCard::allocateRingBuffers()
{
    PAGED_CODE();
    const ULONG bytes = channelsPerDirection() * kRingBytesPerChannel;
    // Buffer i is added to both directions before i + 1. A failure returns at once and leaves the
    // buffers added so far with their channels.
    for (ULONG i = 0; i < kRingBuffers; ++i) {
        NTSTATUS status = playbackChannel_->addBuffer(bytes, &playbackRing_[i]);
        if (!NT_SUCCESS(status))
            return status;
        status = captureChannel_->addBuffer(bytes, &captureRing_[i]);
        if (!NT_SUCCESS(status))
            return status;
    }
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
NTSTATUS OstrelCard::initializeStep(CardResources* resources, PDEVICE_OBJECT deviceObject)
{
    PAGED_CODE();
    identity_ = *resources;

    if (pcie_)
        return STATUS_INVALID_DEVICE_STATE;  // started once already
    NTSTATUS status = newPcieXdma(factory()->poolType(), factory()->poolTag(), &pcie_);
    if (!NT_SUCCESS(status))
        return status;
    // Needs identity_.dmaCount, so it runs after the copy above and before pcie_->delayedInit
    // takes the description.
    fillDmaConfig();
    status = pcie_->delayedInit(&identity_, deviceObject, errorLogObject_, &dmaConfig_);
    if (!NT_SUCCESS(status))
        return status;

    hwLatency_ = computeDriverLatency();

    status = mcu_.setRegisters(pcie_->userRegisterAddress(McuOstrel::kBlockOffset));
    if (!NT_SUCCESS(status))
        return status;
    playbackChannel_ = pcie_->acquirePlaybackChannel();
    captureChannel_ = pcie_->acquireCaptureChannel();
    if (!playbackChannel_ || !captureChannel_)
        return STATUS_INSUFFICIENT_RESOURCES;

    status = allocateRingBuffers();
    if (!NT_SUCCESS(status))
        return status;
    resolveFeedTables();

    DbgPrint("%p::%s(): current latencies: %d periods - %d buffers in each ring", this, "OstrelCard::initializeStep",
             hwLatency_, kRingBuffers);

    // From here on requests can find the card, so the rings and feed tables are set up first. If
    // buildCommandChain fails afterwards, DelayedInit undoes the attach.
    status = attachCard(this, static_cast<IOstrelCard*>(this), deviceObject);
    if (!NT_SUCCESS(status))
        return status;
    attached_ = TRUE;

    return buildCommandChain();
}
