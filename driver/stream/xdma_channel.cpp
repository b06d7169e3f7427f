#include "xdma_channel.h"

#include "pcie_xdma_ip.h"
#include "xdma_registers.h"

namespace {

constexpr ULONG kStreamInterfaceBit = 1u << 15;
constexpr ULONG kStatusClearOnRead = 0x44 / 4;
constexpr ULONG kAlignmentsRegister = 0x4C / 4;

// Descriptor fields (byte offsets).
constexpr ULONG kDescSource = 8;
constexpr ULONG kDescDestination = 16;

VOID putAddress(PUCHAR descriptor, ULONG offset, PHYSICAL_ADDRESS address)
{
    ULONG64 value = ULONG64(address.QuadPart);
    std::memcpy(descriptor + offset, &value, sizeof value);
}

}  // namespace

_Use_decl_annotations_
XdmaChannel::~XdmaChannel()
{
    PAGED_CODE();
    if (!owner_)
        return;
    for (XdmaTransferSlot& slot : slots_)
        if (commonBufferHoldsMemory(slot.buffer))
            owner_->freeCommonBuffer(slot.buffer);
    owner_->freeCommonBuffer(completions_);
    owner_->freeCommonBuffer(descriptors_);
}

_Use_decl_annotations_
NTSTATUS XdmaChannel::init(PCIeXDMAIp* owner, volatile ULONG* regs, volatile ULONG* sgdmaRegs)
{
    PAGED_CODE();
    if (owner_)
        return owner_ == owner ? STATUS_SUCCESS : STATUS_INVALID_DEVICE_STATE;

    ULONG identifier = READ_REGISTER_ULONG(regs);
    ULONG sgdmaIdentifier = READ_REGISTER_ULONG(sgdmaRegs);
    if ((identifier >> 20) != xdma::kIdentifierTag || (sgdmaIdentifier >> 20) != xdma::kIdentifierTag)
        return STATUS_INVALID_PARAMETER;
    if (!(identifier & kStreamInterfaceBit))
        return STATUS_DEVICE_CONFIGURATION_ERROR;

    owner_ = owner;
    regs_ = regs;
    sgdmaRegs_ = sgdmaRegs;
    channelIndex_ = (identifier >> 8) & 0xF;
    ULONG alignments = READ_REGISTER_ULONG(regs + kAlignmentsRegister);
    addressAlignment_ = (alignments >> 16) & 0xF;
    lengthGranularity_ = (alignments >> 8) & 0xF;
    addressBits_ = alignments & 0xFF;

    if (!NT_SUCCESS(owner->allocateCommonBuffer(kXdmaRingSlots * kXdmaDescriptorStride, 64, descriptors_)) ||
        !NT_SUCCESS(owner->allocateCommonBuffer(kXdmaRingSlots * kXdmaCompletionStride, 64, completions_)))
        return STATUS_INSUFFICIENT_RESOURCES;

    for (ULONG i = 0; i < kXdmaRingSlots; ++i) {
        XdmaTransferSlot& slot = slots_[i];
        slot.descriptorPa.QuadPart = descriptors_.pa.QuadPart + kXdmaDescriptorStride * i;
        slot.descriptorVa = static_cast<PUCHAR>(descriptors_.va) + kXdmaDescriptorStride * i;
        slot.completionPa.QuadPart = completions_.pa.QuadPart + kXdmaCompletionStride * i;
        slot.completionVa = static_cast<PUCHAR>(completions_.va) + kXdmaCompletionStride * i;
    }
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
NTSTATUS XdmaChannel::addBuffer(ULONG size, CommonBuffer** buffer)
{
    PAGED_CODE();
    if (buffersInUse_ >= kXdmaRingSlots)
        return STATUS_INSUFFICIENT_RESOURCES;
    XdmaTransferSlot* slot = nullptr;
    for (XdmaTransferSlot& candidate : slots_) {
        if (!commonBufferHoldsMemory(candidate.buffer)) {
            slot = &candidate;
            break;
        }
    }
    if (!slot)
        return STATUS_INSUFFICIENT_RESOURCES;
    ++buffersInUse_;
    NTSTATUS status = owner_->allocateCommonBuffer(size, addressAlignment_, slot->buffer);
    if (!NT_SUCCESS(status)) {
        --buffersInUse_;
        return status;
    }
    fillDescriptorAddresses(slot);
    if (buffer)
        *buffer = &slot->buffer;
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
NTSTATUS XdmaChannel::removeBuffer(CommonBuffer* buffer)
{
    PAGED_CODE();
    if (!buffer || !commonBufferHoldsMemory(*buffer))
        return STATUS_SUCCESS;
    for (XdmaTransferSlot& slot : slots_) {
        if (&slot.buffer != buffer)
            continue;
        owner_->freeCommonBuffer(slot.buffer);
        slot.next = nullptr;
        slot.rank = 0;
        slot.status = 0;
        std::memset(slot.descriptorVa, 0, 32);  // the descriptor itself
        std::memset(slot.completionVa, 0, kXdmaCompletionStride);
        --buffersInUse_;
        return STATUS_SUCCESS;
    }
    return STATUS_INVALID_PARAMETER;
}

_Use_decl_annotations_
BOOLEAN XdmaChannel::captureStatus()
{
    // Read whether or not a transfer is active: the read itself
    // acknowledges the channel's interrupt. The interrupt routine holds the
    // interrupt's lock, so the active transfer cannot change meanwhile.
    ULONG status = READ_REGISTER_ULONG(regs_ + kStatusClearOnRead);
    XdmaTransferSlot* transfer = active_;
    if (transfer)
        transfer->status = status;
    return transfer != nullptr;
}

_Use_decl_annotations_
BOOLEAN XdmaChannel::clearActiveSynchronized(PVOID context)
{
    static_cast<XdmaChannel*>(context)->active_ = nullptr;
    return TRUE;
}

_Use_decl_annotations_
VOID XdmaChannel::clearActiveTransfer() { owner_->synchronizeWithInterrupt(clearActiveSynchronized, this); }

namespace {

struct ActiveStep {
    XdmaTransferSlot** active;
    XdmaTransferSlot* taken;
};

}  // namespace

_Use_decl_annotations_
BOOLEAN XdmaChannel::advanceActiveSynchronized(PVOID context)
{
    auto* step = static_cast<ActiveStep*>(context);
    step->taken = *step->active;
    if (step->taken)
        *step->active = step->taken->next;
    return TRUE;
}

_Use_decl_annotations_
XdmaTransferSlot* XdmaChannel::advanceActiveTransfer()
{
    ActiveStep step = {&active_, nullptr};
    owner_->synchronizeWithInterrupt(advanceActiveSynchronized, &step);
    return step.taken;
}

_Use_decl_annotations_
VOID XdmaH2CChannel::fillDescriptorAddresses(XdmaTransferSlot* slot)
{
    putAddress(slot->descriptorVa, kDescSource, slot->buffer.pa);
}

_Use_decl_annotations_
VOID XdmaC2HChannel::fillDescriptorAddresses(XdmaTransferSlot* slot)
{
    putAddress(slot->descriptorVa, kDescDestination, slot->buffer.pa);
    putAddress(slot->descriptorVa, kDescSource, slot->completionPa);
}
