#include "xdma_channel.h"

#include "pcie_xdma_ip.h"
#include "xdma_registers.h"

using namespace xdma;

namespace {

VOID putAddress(PUCHAR descriptor, ULONG offset, PHYSICAL_ADDRESS address)
{
    ULONG64 value = ULONG64(address.QuadPart);
    std::memcpy(descriptor + offset, &value, sizeof value);
}

VOID putWord(PUCHAR descriptor, ULONG offset, ULONG value) { std::memcpy(descriptor + offset, &value, sizeof value); }

ULONG getWord(const UCHAR* memory, ULONG offset)
{
    ULONG value;
    std::memcpy(&value, memory + offset, sizeof value);
    return value;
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

    ULONG identifier = READ_REGISTER_ULONG(regs + kChannelIdentifier / 4);
    ULONG sgdmaIdentifier = READ_REGISTER_ULONG(sgdmaRegs + kChannelIdentifier / 4);
    if ((identifier >> 20) != kIdentifierTag || (sgdmaIdentifier >> 20) != kIdentifierTag)
        return STATUS_INVALID_PARAMETER;
    if (!(identifier & kChannelStreamInterface))
        return STATUS_DEVICE_CONFIGURATION_ERROR;

    owner_ = owner;
    regs_ = regs;
    sgdmaRegs_ = sgdmaRegs;
    channelIndex_ = (identifier >> 8) & 0xF;
    ULONG alignments = read(kChannelAlignments);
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
    return afterInit();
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
        std::memset(slot.descriptorVa, 0, kDescriptorBytes);  // the descriptor itself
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
    ULONG status = read(kChannelStatusClearOnRead);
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
BOOLEAN XdmaChannel::setActiveSynchronized(PVOID context)
{
    auto* channel = static_cast<XdmaChannel*>(context);
    channel->active_ = channel->ringHead_;
    return TRUE;
}

namespace {

struct ActiveRead {
    XdmaTransferSlot* const* active;
    XdmaTransferSlot* seen;
};

BOOLEAN readActiveSynchronized(PVOID context)
{
    auto* read = static_cast<ActiveRead*>(context);
    read->seen = *read->active;
    return TRUE;
}

}  // namespace

_Use_decl_annotations_
XdmaTransferSlot* XdmaChannel::activeTransfer()
{
    ActiveRead step = {&active_, nullptr};
    owner_->synchronizeWithInterrupt(readActiveSynchronized, &step);
    return step.seen;
}

ULONG XdmaChannel::descriptorLength(const XdmaTransferSlot& slot)
{
    return getWord(slot.descriptorVa, kDescriptorLength);
}

// ---- the ring ----------------------------------------------------------------------

_Use_decl_annotations_
NTSTATUS XdmaChannel::attachRing(CommonBuffer* const* buffers, ULONG count, ULONG length, IDmaClient* client)
{
    PAGED_CODE();
    if (client_)
        return NTSTATUS(1);  // one ring, one client: nothing changes
    if (count > kXdmaRingSlots || !client || (count && !buffers))
        return STATUS_INVALID_PARAMETER;

    ringHead_ = nullptr;
    for (ULONG i = 0; i < count; ++i) {
        XdmaTransferSlot* slot = nullptr;
        for (XdmaTransferSlot& candidate : slots_)
            if (buffers[i] && &candidate.buffer == buffers[i])
                slot = &candidate;
        if (!slot || !commonBufferHoldsMemory(slot->buffer) || slot->buffer.requestedSize < length) {
            for (XdmaTransferSlot*& entry : ring_)
                entry = nullptr;
            return STATUS_INVALID_PARAMETER;
        }
        putWord(slot->descriptorVa, kDescriptorControl, kControlCompleted);
        putWord(slot->descriptorVa, kDescriptorLength, length);
        slot->rank = i;
        ring_[i] = slot;
    }
    // Each descriptor leads to the next, the last back to the first.
    for (ULONG i = 0; i < count; ++i) {
        XdmaTransferSlot* next = ring_[(i + 1) % count];
        ring_[i]->next = next;
        putAddress(ring_[i]->descriptorVa, kDescriptorNext, next->descriptorPa);
    }
    for (ULONG i = count; i < kXdmaRingSlots; ++i)
        ring_[i] = nullptr;
    ringHead_ = count ? ring_[0] : nullptr;
    if (descriptors_.mdl)
        KeFlushIoBuffers(descriptors_.mdl, FALSE, TRUE);

    client_ = client;
    cyclic_ = 1;
    ringLength_ = count;
    return afterAttach();
}

_Use_decl_annotations_
NTSTATUS XdmaChannel::detachRing(IDmaClient* client)
{
    PAGED_CODE();
    if (!client_)
        return STATUS_SUCCESS;
    if (client != client_)
        return STATUS_INVALID_PARAMETER;
    beforeDetach();
    // An engine still busy is asked to stop again, a millisecond apart; the
    // ring goes after five tries whatever the hardware says.
    for (ULONG i = 0; i < 5; ++i) {
        if (!(read(kChannelStatusClearOnRead) & kChannelBusy))
            break;
        LARGE_INTEGER interval;
        interval.QuadPart = -10000;  // 1 ms
        if (!NT_SUCCESS(KeDelayExecutionThread(KernelMode, FALSE, &interval)))
            break;
        write(kChannelControlW1C, kChannelRun);
    }
    ringHead_ = nullptr;
    client_ = nullptr;
    ringLength_ = 0;
    for (XdmaTransferSlot*& entry : ring_)
        entry = nullptr;
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
VOID XdmaChannel::start()
{
    PAGED_CODE();
    if (!ringHead_)
        return;  // no ring, or an empty one: nothing to run
    if (activeTransfer() && (read(kChannelStatus) & kChannelBusy))
        return;  // running already

    maxPerRound_ = 0;
    maxWaiting_ = 0;
    // Fresh control words (a stop left them with Stop) and silent buffers.
    for (ULONG i = 0; i < ringLength_; ++i) {
        XdmaTransferSlot* slot = ring_[i];
        putWord(slot->descriptorVa, kDescriptorControl, kControlCompleted);
        std::memset(slot->buffer.rawVa, 0, slot->buffer.size);
    }
    if (cyclic_)
        putWord(ring_[ringLength_ - 1]->descriptorVa, kDescriptorControl, kControlLastOfRing);
    if (descriptors_.mdl)
        KeFlushIoBuffers(descriptors_.mdl, FALSE, TRUE);

    const ULONG64 first = ULONG64(ringHead_->descriptorPa.QuadPart);
    WRITE_REGISTER_ULONG(sgdmaRegs_ + kSgdmaDescriptorHigh / 4, ULONG(first >> 32));
    WRITE_REGISTER_ULONG(sgdmaRegs_ + kSgdmaDescriptorLow / 4, ULONG(first));
    WRITE_REGISTER_ULONG(sgdmaRegs_ + kSgdmaDescriptorAdjacent / 4, 0);
    WRITE_REGISTER_ULONG(sgdmaRegs_ + kSgdmaDescriptorCredits / 4, 0);

    owner_->synchronizeWithInterrupt(setActiveSynchronized, this);
    lastRank_ = ringLength_ - 1;
    expectedPosition_ = 0;

    onStart();
    write(kChannelControlW1C, kChannelRun);
    write(kChannelControlW1S, kChannelRun);
    // The rising edge of Run resets the hardware's count.
    completedCount_ = read(kChannelCompletedCount);
}

_Use_decl_annotations_
VOID XdmaChannel::onStart()
{
    PAGED_CODE();
    client_->onDmaStart();
    write(kChannelControl, startControl());
    write(kChannelInterruptMaskW1S, kStartInterruptMask);
    owner_->sgdmaChannelStart(channelIndex_, isC2H());
    owner_->enableChannelInterrupt(channelIndex_, isC2H());
}

_Use_decl_annotations_
VOID XdmaChannel::stop()
{
    PAGED_CODE();
    if (!owner_)
        return;
    if (!activeTransfer() && read(kChannelStatus) == 0)
        return;  // stopped already

    write(kChannelControlW1C, kChannelRun);
    // Whatever descriptor comes next is the last one.
    for (XdmaTransferSlot& slot : slots_)
        putWord(slot.descriptorVa, kDescriptorControl, kControlStopHere);
    if (descriptors_.mdl)
        KeFlushIoBuffers(descriptors_.mdl, FALSE, TRUE);
    onStop();
    (void)read(kChannelStatus);
    clearActiveTransfer();
    // A DPC that took a transfer before may still be handing it to the
    // client; once it is done no DPC touches the ring until the next start.
    waitForCompletionRun();
    DbgPrint("%s : Max processed transfers/EVENT round : %d, Max Transfers on Event: %d", name(), maxPerRound_,
             maxWaiting_);
}

_Use_decl_annotations_
VOID XdmaChannel::waitForCompletionRun()
{
    PAGED_CODE();
    while (InterlockedCompareExchange(&processing_, 0, 0) != 0)
        KeStallExecutionProcessor(1);
}

_Use_decl_annotations_
VOID XdmaChannel::onStop()
{
    PAGED_CODE();
    write(kChannelInterruptMaskW1C, kStopInterruptMask);
    owner_->disableChannelInterrupt(channelIndex_, isC2H());
    owner_->sgdmaChannelStop(channelIndex_, isC2H());
}

// ---- completion processing ----------------------------------------------------------

_Use_decl_annotations_
VOID XdmaChannel::onChannelEvent()
{
    if (!owner_)
        return;
    // The device wrote the descriptors' memory.
    if (descriptors_.mdl)
        KeFlushIoBuffers(descriptors_.mdl, TRUE, TRUE);
    // Counted before the active transfer is read, so that stop, which
    // clears it first, waits for this run or this run sees it cleared; so
    // too for the client's running streams, which the card delists before
    // it waits for the run (waitForCompletionRun).
    InterlockedIncrement(&processing_);
    processCompletions();
    InterlockedDecrement(&processing_);
}

VOID XdmaChannel::processCompletions()
{
    ULONG hardware = read(kChannelCompletedCount);
    const ULONG waiting = backlog(hardware);
    if (waiting > maxWaiting_) {
        maxWaiting_ = waiting;
        DbgPrint("%s : new MAX waiting XFer: %d", name(), waiting);
    }

    // Two rounds of the ring at most per run: a count that jumps (a card
    // gone from the bus reads all ones) cannot hold the processor; a real
    // backlog that large has overwritten its buffers anyway.
    const ULONG limit = 2 * ringLength_;
    ULONG processed = 0;
    while (completedCount_ != hardware && processed < limit) {
        XdmaTransferSlot* transfer = advanceActiveTransfer();
        if (!transfer)
            break;  // stopped meanwhile
        if (backlog(hardware) > ringLength_)
            DbgPrint("%s Buffers ring OVERFLOW !!!!", name());
        if (transfer != ring_[expectedPosition_])
            DbgPrint("%s Buffers ring DESYNCHRONIZED !!!", name());
        const ULONG expectedRank = (lastRank_ + 1) % ringLength_;
        if (transfer->rank != expectedRank)
            DbgPrint("Descriptor Rank error: expected: %d, got %d.", expectedRank, transfer->rank);
        lastRank_ = transfer->rank;

        // Written by the interrupt routine while the transfer was active;
        // taking it from the active place above synchronised with it.
        const ULONG status = transfer->status;
        if (status & kStatusDescriptorStopped)
            client_->onDescriptorStopped();
        ++completedCount_;
        expectedPosition_ = (expectedPosition_ + 1) % ringLength_;
        ++processed;

        // Errors first: the engine records error bits without an interrupt
        // of their own, so they arrive together with the completed bit of
        // the next descriptor; such a buffer is not handed over as good.
        const ULONG record = getWord(transfer->completionVa, 0);
        if (status & kStatusErrors) {
            DbgPrint("%s(){%p} : XDMA %s Channel Error status 0x%08x for buffer %p", "XdmaChannel::onChannelEvent",
                     this, name(), status, transfer);
            client_->onDmaError(status);
        } else if (status & kStatusDescriptorCompleted) {
            onTransferDone(client_, transfer);
        } else if ((record & 0xFFFF) == 0) {
            DbgPrint("%p::%s() : %s %p::transfer[%d] Count:%d, WARNING: skip buffer", this,
                     "XdmaChannel::onChannelEvent", name(), transfer, transfer->rank, completedCount_);
        } else {
            DbgPrint("%p::%s() : %s %p::transfer[%d] Count:%d, ERROR: status:0x%08x after %d Bytes on %d Bytes", this,
                     "XdmaChannel::onChannelEvent", name(), transfer, transfer->rank, completedCount_,
                     record & 0xFFFF, getWord(transfer->completionVa, 4), descriptorLength(*transfer));
        }
        hardware = read(kChannelCompletedCount);
    }
    if (processed > maxPerRound_)
        maxPerRound_ = processed;
}

// ---- the directions ----------------------------------------------------------------

_Use_decl_annotations_
VOID XdmaH2CChannel::fillDescriptorAddresses(XdmaTransferSlot* slot)
{
    putAddress(slot->descriptorVa, kDescriptorSource, slot->buffer.pa);
}

ULONG XdmaH2CChannel::startControl() const { return kH2CStartControl; }

_Use_decl_annotations_
VOID XdmaH2CChannel::onTransferDone(IDmaClient* client, XdmaTransferSlot* slot)
{
    // The card writes the next audio into a silent buffer: channels of
    // endpoints without a running stream stay silent.
    const ULONG length = descriptorLength(*slot);
    std::memset(slot->buffer.va, 0, length);
    client->onTransferDone(&slot->buffer, length, 0);
    if (slot->buffer.mdl)
        KeFlushIoBuffers(slot->buffer.mdl, FALSE, TRUE);
}

_Use_decl_annotations_
VOID XdmaC2HChannel::fillDescriptorAddresses(XdmaTransferSlot* slot)
{
    putAddress(slot->descriptorVa, kDescriptorDestination, slot->buffer.pa);
    putAddress(slot->descriptorVa, kDescriptorSource, slot->completionPa);
}

ULONG XdmaC2HChannel::startControl() const { return kC2HStartControl; }

BOOLEAN XdmaC2HChannel::completionRecordWritten(const XdmaTransferSlot& slot) const
{
    return (getWord(slot.completionVa, 0) & 0xFFFF) != 0;
}

_Use_decl_annotations_
VOID XdmaC2HChannel::onTransferDone(IDmaClient* client, XdmaTransferSlot* slot)
{
    const ULONG length = descriptorLength(*slot);
    if (slot->buffer.mdl)
        KeFlushIoBuffers(slot->buffer.mdl, TRUE, TRUE);
    client->onTransferDone(&slot->buffer, length, 0);
    std::memset(slot->buffer.va, 0, length);
}
