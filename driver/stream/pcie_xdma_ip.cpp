/*
 * Brings up the XDMA IP behind two memory BARs, then lends out its H2C and C2H channels and
 * allocates common buffers for DMA. delayedInit maps and identifies the hardware, gets the DMA
 * adapter, silences the interrupts and only then connects them and prepares the channels. When it
 * fails midway it leaves the cleanup to the destructor, which masks, disconnects and unmaps in
 * that order. Register access goes through xdmaBar_ and so needs the mapping. Registers with W1S
 * or W1C in their names set or clear just the bits written as 1, so no read comes before the
 * write.
 */
#include "pcie_xdma_ip.h"

#include "common/error_log.h"
#include "xdma_registers.h"

namespace {

using namespace xdma;

// Packs four consecutive vector numbers, one per byte with the first in the lowest, each cut to 5
// bits: vectorWord(4) is 0x07060504.
ULONG vectorWord(ULONG first)
{
    return ((first + 3) & 31) << 24 | ((first + 2) & 31) << 16 | ((first + 1) & 31) << 8 | (first & 31);
}

// The 3-bit register code is cut to 2 bits, so the result is 128, 256, 512 or 1024 bytes; a field
// of 2 gives 512.
ULONG transferSize(ULONG field) { return 128u << (field & 3); }

}  // namespace

_Use_decl_annotations_
NTSTATUS newPcieXdma(POOL_TYPE poolType, ULONG tag, IPcieXdma** pcie)
{
    PAGED_CODE();
    *pcie = new (poolType, tag) PCIeXDMAIp();
    return *pcie ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

ULONG PCIeXDMAIp::xdmaRead(ULONG offset) const { return READ_REGISTER_ULONG(xdmaRegister(offset)); }

VOID PCIeXDMAIp::xdmaWrite(ULONG offset, ULONG value) const { WRITE_REGISTER_ULONG(xdmaRegister(offset), value); }

_Use_decl_annotations_
NTSTATUS PCIeXDMAIp::delayedInit(CardResources* resources, PDEVICE_OBJECT, PDEVICE_OBJECT physicalDeviceObject,
                                 PDEVICE_DESCRIPTION deviceDescription)
{
    PAGED_CODE();
    physicalDeviceObject_ = physicalDeviceObject;
    KeInitializeSpinLock(&interruptLock_);

    // A resource list without both BARs cannot be mapped.
    const ULONG userIndex = resources->dmaParameterA;
    const ULONG xdmaIndex = resources->dmaParameterB;
    if (userIndex >= resources->memoryRangeCount || xdmaIndex >= resources->memoryRangeCount)
        return STATUS_DEVICE_CONFIGURATION_ERROR;

    // References, so that the mapped addresses also reach the caller's resource list.
    CardMemoryRange& xdmaRange = resources->memoryRanges[xdmaIndex];
    CardMemoryRange& userRange = resources->memoryRanges[userIndex];
    PHYSICAL_ADDRESS xdmaPhysical;
    xdmaPhysical.QuadPart = LONGLONG(xdmaRange.physicalAddress);
    PHYSICAL_ADDRESS userPhysical;
    userPhysical.QuadPart = LONGLONG(userRange.physicalAddress);
    xdmaRange.mappedAddress = MmMapIoSpace(xdmaPhysical, xdmaRange.length, MmNonCached);
    userRange.mappedAddress = MmMapIoSpace(userPhysical, userRange.length, MmNonCached);
    // Recorded at once so that the destructor unmaps whatever was mapped.
    xdmaBar_ = {xdmaPhysical, static_cast<volatile UCHAR*>(xdmaRange.mappedAddress), xdmaRange.length};
    userBar_ = {userPhysical, static_cast<volatile UCHAR*>(userRange.mappedAddress), userRange.length};
    if (!xdmaBar_.mappedAddress || !userBar_.mappedAddress)
        return STATUS_INSUFFICIENT_RESOURCES;

    // A BAR too short for the registers used is not read at all.
    if (xdmaBar_.length < kMinBarLength)
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    // The top 12 bits of a block's first register carry the tag and the low 8 bits the version.
    // Both blocks must show the tag before anything is written to the device.
    const ULONG configIdentifier = xdmaRead(kConfigBlock);
    if ((configIdentifier >> 20) != kIdentifierTag || (xdmaRead(kIrqBlock) >> 20) != kIdentifierTag)
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    // The object holds a single channel per direction, so exactly one pair is accepted and the
    // loops over channelPairCount_ run once.
    if ((configIdentifier & 0xFF) != kIpVersion || resources->dmaCount != 1)
        return STATUS_INVALID_PARAMETER;

    // From here on the destructor may write to the registers; after an earlier failure irqBlock_
    // is null and it leaves them alone.
    irqBlock_ = xdmaBar_.mappedAddress + kIrqBlock;
    channelPairCount_ = resources->dmaCount;

    NTSTATUS status = sysDma_.delayedInit(physicalDeviceObject, deviceDescription);
    if (!NT_SUCCESS(status))
        return status;

    // Sources left enabled are switched off before the vectors change and the service routine is
    // connected.
    xdmaWrite(kIrqChannelEnableW1C, 0xFFFFFFFF);
    xdmaWrite(kIrqUserEnableW1C, 0xFFFFFFFF);
    // User interrupts get vectors 0 to 15 in four words, channel interrupts 16 to 23 in two; the
    // first channel word is 0x13121110.
    for (ULONG i = 0; i < 4; ++i)
        xdmaWrite(kIrqUserVectors + 4 * i, vectorWord(4 * i));
    for (ULONG i = 0; i < 2; ++i)
        xdmaWrite(kIrqChannelVectors + 4 * i, vectorWord(16 + 4 * i));

    // The interrupt is connected before the DPCs are initialised. This relies on the enables
    // cleared above: without a pending request serviceInterrupt queues nothing.
    status = initMSIInterrupts(resources->interruptIrql);
    if (!NT_SUCCESS(status))
        return status;
    status = initChannelsAndDpcs();
    if (!NT_SUCCESS(status))
        return status;

    DbgPrint("%p::%s(): XDMA PCIe{Payloads: %dB, Max Read Request: %dB}, USER{Write: %dB, Read: %dB}", this,
             "PCIeXDMAIp::delayedInit", pciePayloadSize(), pcieMaxReadRequest(),
             transferSize(xdmaRead(kConfigUserPayload)), transferSize(xdmaRead(kConfigUserReadRequest)));
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
PCIeXDMAIp::~PCIeXDMAIp()
{
    PAGED_CODE();
    DbgPrint("%p::%s() : CALLED\n", this, "PCIeXDMAIp::~PCIeXDMAIp");
    // The blocks are known only once the XDMA IP was identified.
    if (irqBlock_) {
        // Masking must come before disconnectInterrupt, which counts on later interrupts finding
        // no request.
        xdmaWrite(kIrqChannelEnableW1C, 0xFFFFFFFF);
        xdmaWrite(kIrqUserEnableW1C, 0xFFFFFFFF);
        for (ULONG i = 0; i < channelPairCount_; ++i) {
            xdmaWrite(kH2CChannels + kChannelStride * i + kChannelInterruptMaskW1C, 0xFFFFFFFF);
            xdmaWrite(kC2HChannels + kChannelStride * i + kChannelInterruptMaskW1C, 0xFFFFFFFF);
        }
    }
    disconnectInterrupt();
    if (criticalResource_) {
        PcRemoveStreamResource(criticalResource_);
        criticalResource_ = nullptr;
    }
    // Unmapped only after the disconnect, because until then serviceInterrupt may still read a
    // register through xdmaBar_.
    if (xdmaBar_.mappedAddress)
        MmUnmapIoSpace(const_cast<UCHAR*>(xdmaBar_.mappedAddress), xdmaBar_.length);
    if (userBar_.mappedAddress)
        MmUnmapIoSpace(const_cast<UCHAR*>(userBar_.mappedAddress), userBar_.length);
    xdmaBar_.mappedAddress = nullptr;
    userBar_.mappedAddress = nullptr;
    // The members go next: the C2H channel, then the H2C channel, free their
    // buffers and rings through freeCommonBuffer; then the adapter goes back.
}

_Use_decl_annotations_
NTSTATUS PCIeXDMAIp::allocateCommonBuffer(ULONG size, ULONG alignment, CommonBuffer& buffer)
{
    PAGED_CODE();
    // A buffer that still holds memory is refused, as overwriting it would lose the old
    // allocation. An alignment of 1 means none; other odd values are rejected.
    if (commonBufferHoldsMemory(buffer) || alignment == 0 || (alignment > 1 && (alignment & 1)))
        return STATUS_INVALID_PARAMETER;

    ULONG allocSize = size;
    if (alignment > 1 && size % alignment != 0)
        allocSize = size + alignment - 1;

    // The adapter test covers calls made before delayedInit got that far. Sizes count in whole
    // pages, so with 4096-byte pages 4097 bytes need two map registers.
    if (!sysDma_.adapter() || BYTES_TO_PAGES(allocSize) > sysDma_.mapRegisters()) {
        writeErrorLogEntry(physicalDeviceObject_, kErrorLogDmaAllocation);
        return STATUS_INSUFFICIENT_RESOURCES;
    }

    PHYSICAL_ADDRESS rawPa = {};
    PVOID rawVa = sysDma_.allocateCommonBuffer(allocSize, &rawPa);
    if (!rawVa) {
        writeErrorLogEntry(physicalDeviceObject_, kErrorLogDmaAllocation);
        buffer = {};
        return STATUS_INSUFFICIENT_RESOURCES;
    }

    PMDL mdl = IoAllocateMdl(rawVa, allocSize, FALSE, FALSE, nullptr);
    // A missing MDL is logged but does not fail the allocation, so users of buffer.mdl must expect
    // null.
    if (!mdl)
        DbgPrint("%p::%s() : buffer %p : MDL can't be set !!!", this, "PCIeXDMAIp::allocateCommonBuffer", &buffer);

    std::memset(rawVa, 0, allocSize);
    buffer.mdl = mdl;
    buffer.requestedSize = size;
    // The padded size and the raw addresses are kept because freeCommonBuffer has to return
    // exactly what was allocated; va and pa are for use.
    buffer.size = allocSize;
    buffer.rawVa = rawVa;
    buffer.rawPa = rawPa;
    buffer.va = rawVa;
    buffer.pa = rawPa;
    ULONG_PTR misalignment = alignment > 1 ? ULONG_PTR(rawVa) % alignment : 0;
    if (misalignment) {
        // Both addresses move by the same amount and keep naming the same byte. For 100 bytes
        // aligned to 64, 163 are allocated; a raw address 16 past a boundary moves by 48, and 48 +
        // 100 still fits.
        buffer.va = static_cast<PUCHAR>(rawVa) + (alignment - misalignment);
        buffer.pa.QuadPart = rawPa.QuadPart + LONGLONG(alignment - misalignment);
    }

    DbgPrint("%p::%s() : requested {S:%uB, Align:%d} => Buffer::%p{@K: %p / %p, @P: %llu / %llu, S: %uB / %uB, "
             "PMDL: %p}",
             this, "PCIeXDMAIp::allocateCommonBuffer", size, alignment, &buffer, buffer.rawVa, buffer.va,
             (unsigned long long)buffer.rawPa.QuadPart, (unsigned long long)buffer.pa.QuadPart, buffer.size,
             buffer.requestedSize, buffer.mdl);
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
VOID PCIeXDMAIp::freeCommonBuffer(CommonBuffer& buffer)
{
    PAGED_CODE();
    DbgPrint("%p::%s() : Buffer::%p{@K: %p / %p, @P: %llu / %llu, S: %uB / %uB, PMDL: %p}", this,
             "PCIeXDMAIp::freeCommonBuffer", &buffer, buffer.rawVa, buffer.va,
             (unsigned long long)buffer.rawPa.QuadPart, (unsigned long long)buffer.pa.QuadPart, buffer.size,
             buffer.requestedSize, buffer.mdl);
    // A buffer that was never filled or is already freed ends here, since the reset below leaves
    // it empty.
    if (!commonBufferHoldsMemory(buffer))
        return;
    if (buffer.mdl)
        IoFreeMdl(buffer.mdl);
    sysDma_.freeCommonBuffer(buffer.size, buffer.rawPa, buffer.rawVa);
    buffer = {};
}

_Use_decl_annotations_
XdmaChannel* PCIeXDMAIp::acquireH2CChannel()
{
    PAGED_CODE();
    // One owner at a time: a second caller gets null until releaseH2CChannel clears h2cOwner_.
    // Test and store are separate steps, so acquire and release calls must not overlap.
    if (h2cOwner_)
        return nullptr;
    h2cOwner_ = &h2cChannel_;
    return h2cOwner_;
}

_Use_decl_annotations_
XdmaChannel* PCIeXDMAIp::acquireC2HChannel()
{
    PAGED_CODE();
    if (c2hOwner_)
        return nullptr;
    c2hOwner_ = &c2hChannel_;
    return c2hOwner_;
}

_Use_decl_annotations_
VOID PCIeXDMAIp::releaseH2CChannel(XdmaChannel* channel)
{
    PAGED_CODE();
    // A null pointer, a foreign channel or a repeated release changes nothing.
    if (channel && channel == h2cOwner_)
        h2cOwner_ = nullptr;
}

_Use_decl_annotations_
VOID PCIeXDMAIp::releaseC2HChannel(XdmaChannel* channel)
{
    PAGED_CODE();
    if (channel && channel == c2hOwner_)
        c2hOwner_ = nullptr;
}

_Use_decl_annotations_
VOID PCIeXDMAIp::releaseChannel(IDmaChannel* channel)
{
    PAGED_CODE();
    if (!channel)
        return;
    // Both sides are compared as IDmaChannel pointers, the type the caller holds; a channel that
    // matches neither is ignored.
    if (channel == static_cast<IDmaChannel*>(&h2cChannel_))
        releaseH2CChannel(&h2cChannel_);
    else if (channel == static_cast<IDmaChannel*>(&c2hChannel_))
        releaseC2HChannel(&c2hChannel_);
}

_Use_decl_annotations_
ULONG PCIeXDMAIp::pciePayloadSize() const { return transferSize(xdmaRead(kConfigPayload)); }

_Use_decl_annotations_
ULONG PCIeXDMAIp::pcieMaxReadRequest() const { return transferSize(xdmaRead(kConfigReadRequest)); }

// Each pair takes two adjacent bits, H2C below C2H: C2H of pair 1 is bit 3, mask 8.
ULONG PCIeXDMAIp::channelBit(ULONG channelIndex, BOOLEAN isC2H)
{
    // H2C channel 0 is bit 0 and C2H channel 0 bit 1, as the rest of the
    // driver programs them.
    return 1u << (2 * channelIndex + (isC2H ? 1 : 0));
}

_Use_decl_annotations_
VOID PCIeXDMAIp::enableChannelInterrupt(ULONG channelIndex, BOOLEAN isC2H)
{
    xdmaWrite(kIrqChannelEnableW1S, channelBit(channelIndex, isC2H));
}

_Use_decl_annotations_
VOID PCIeXDMAIp::disableChannelInterrupt(ULONG channelIndex, BOOLEAN isC2H)
{
    xdmaWrite(kIrqChannelEnableW1C, channelBit(channelIndex, isC2H));
}

_Use_decl_annotations_
VOID PCIeXDMAIp::sgdmaChannelStart(ULONG channelIndex, BOOLEAN isC2H)
{
    // The control bit holds the channel while set, so starting clears it and sgdmaChannelStop sets
    // it.
    xdmaWrite(kSgdmaControlW1C, channelBit(channelIndex, isC2H));
}

_Use_decl_annotations_
VOID PCIeXDMAIp::sgdmaChannelStop(ULONG channelIndex, BOOLEAN isC2H)
{
    xdmaWrite(kSgdmaControlW1S, channelBit(channelIndex, isC2H));
}
