// XdmaChannel: one XDMA stream channel (H2C carries playback, C2H capture)
// with its 20 transfer slots, their descriptors and completion records,
// the DMA buffers the card adds to it at start-up, and the cyclic ring that
// runs over them while a stream of the direction runs: attach, start, stop,
// the status capture at interrupt time and the completion processing with
// its overflow, desynchronisation and rank checks.
#pragma once

#include "common/pcie_xdma_itf.h"
#include "common_buffer.h"

class PCIeXDMAIp;

constexpr ULONG kXdmaRingSlots = 20;
constexpr ULONG kXdmaDescriptorStride = 64;
constexpr ULONG kXdmaCompletionStride = 32;

struct XdmaTransferSlot {
    XdmaTransferSlot* next;
    CommonBuffer buffer;
    PHYSICAL_ADDRESS descriptorPa;
    PUCHAR descriptorVa;
    PHYSICAL_ADDRESS completionPa;
    PUCHAR completionVa;
    ULONG rank;
    ULONG status;
};

// The interrupt routine and the channel share the active transfer and the
// slots' status. Below the interrupt's IRQL they are touched only in
// sections synchronised with the interrupt (PCIeXDMAIp::
// synchronizeWithInterrupt: the interrupt's spin lock at its IRQL). A spin
// lock of the channel's own, taken at DISPATCH_LEVEL, would deadlock when
// the interrupt arrives on the processor that holds it.
//
// init, the buffers, attachRing, detachRing, start and stop run at
// PASSIVE_LEVEL, serialised by the card's command mutex; onChannelEvent runs
// in the direction's DPC, one at a time.
class XdmaChannel : public IDmaChannel {
public:
    XdmaChannel() = default;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    virtual ~XdmaChannel();
    XdmaChannel(const XdmaChannel&) = delete;
    XdmaChannel& operator=(const XdmaChannel&) = delete;

    _IRQL_requires_max_(PASSIVE_LEVEL)
    virtual NTSTATUS init(_In_ PCIeXDMAIp* owner, _In_ volatile ULONG* regs, _In_ volatile ULONG* sgdmaRegs);
    // Writes the buffer's addresses into the slot's descriptor.
    _IRQL_requires_max_(PASSIVE_LEVEL)
    virtual VOID fillDescriptorAddresses(_Inout_ XdmaTransferSlot* slot) = 0;
    virtual PCSTR name() const = 0;

    // IDmaChannel
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS addBuffer(_In_ ULONG size, _Outptr_opt_ CommonBuffer** buffer) override;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS removeBuffer(_In_opt_ CommonBuffer* buffer) override;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS attachRing(_In_reads_(count) CommonBuffer* const* buffers, _In_ ULONG count, _In_ ULONG length,
                        _In_ IDmaClient* client) override;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS detachRing(_In_opt_ IDmaClient* client) override;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    VOID start() override;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    VOID stop() override;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    VOID waitForCompletionRun() override;

    // Interrupt level, inside the interrupt routine (which holds the
    // interrupt's spin lock): reads the clear-on-read status (which drops
    // the channel's interrupt source) and records it into the active
    // transfer. FALSE when no transfer is active: the channel is stopped.
    _Requires_lock_held_(owner_->interruptLock_)
    BOOLEAN captureStatus();
    // The direction's DPC: processes the finished descriptors in ring
    // order and hands each completed buffer to the client.
    _IRQL_requires_(DISPATCH_LEVEL)
    VOID onChannelEvent();

    // The sections that stop and the completion processing run against the
    // interrupt routine, each synchronised with the interrupt:
    // stop's end: no transfer is active any more.
    _IRQL_requires_max_(DISPATCH_LEVEL)
    VOID clearActiveTransfer();
    // The completion processing's step: the active transfer, replaced by
    // the one after it in the ring; null when the channel is stopped.
    _IRQL_requires_max_(DISPATCH_LEVEL)
    XdmaTransferSlot* advanceActiveTransfer();
    // The active transfer as the interrupt routine sees it.
    _IRQL_requires_max_(DISPATCH_LEVEL)
    XdmaTransferSlot* activeTransfer();

    ULONG channelIndex() const { return channelIndex_; }
    ULONG buffersInUse() const { return buffersInUse_; }
    ULONG addressAlignment() const { return addressAlignment_; }
    // The ring and its statistics since the last start.
    IDmaClient* client() const { return client_; }
    ULONG ringLength() const { return ringLength_; }
    const XdmaTransferSlot* ringHead() const { return ringHead_; }
    const XdmaTransferSlot* slot(ULONG index) const { return index < kXdmaRingSlots ? &slots_[index] : nullptr; }
    ULONG lastRank() const { return lastRank_; }
    ULONG maxPerRound() const { return maxPerRound_; }
    ULONG completedCount() const { return completedCount_; }
    ULONG maxWaiting() const { return maxWaiting_; }

protected:
    // ---- what the directions differ in ----
    virtual BOOLEAN isC2H() const = 0;
    virtual ULONG startControl() const = 0;
    // Hooks after init and attach and before detach: no action here.
    _IRQL_requires_max_(PASSIVE_LEVEL)
    virtual NTSTATUS afterInit() { return STATUS_SUCCESS; }
    _IRQL_requires_max_(PASSIVE_LEVEL)
    virtual NTSTATUS afterAttach() { return STATUS_SUCCESS; }
    _IRQL_requires_max_(PASSIVE_LEVEL)
    virtual VOID beforeDetach() {}
    // Whether the slot's completion record was written (not used by the
    // completion processing, which reads the record itself).
    virtual BOOLEAN completionRecordWritten(const XdmaTransferSlot& slot) const = 0;
    // A completed descriptor's buffer goes to the client.
    _IRQL_requires_(DISPATCH_LEVEL)
    virtual VOID onTransferDone(_In_ IDmaClient* client, _Inout_ XdmaTransferSlot* slot) = 0;

    _IRQL_requires_max_(PASSIVE_LEVEL)
    VOID onStart();
    _IRQL_requires_max_(PASSIVE_LEVEL)
    VOID onStop();

    ULONG read(ULONG offset) const { return READ_REGISTER_ULONG(regs_ + offset / 4); }
    VOID write(ULONG offset, ULONG value) const { WRITE_REGISTER_ULONG(regs_ + offset / 4, value); }
    static ULONG descriptorLength(const XdmaTransferSlot& slot);

    PCIeXDMAIp* owner_ = nullptr;
    ULONG channelIndex_ = 0;
    volatile ULONG* regs_ = nullptr;
    volatile ULONG* sgdmaRegs_ = nullptr;
    ULONG addressAlignment_ = 0;
    ULONG lengthGranularity_ = 0;
    ULONG addressBits_ = 0;
    CommonBuffer descriptors_ = {};
    CommonBuffer completions_ = {};
    XdmaTransferSlot slots_[kXdmaRingSlots] = {};
    XdmaTransferSlot* ringHead_ = nullptr;
    // Next slot expected to complete; null when stopped. Shared with the
    // interrupt routine, as the slots' status is.
    _Guarded_by_(owner_->interruptLock_) XdmaTransferSlot* active_ = nullptr;
    ULONG buffersInUse_ = 0;
    IDmaClient* client_ = nullptr;
    ULONG ringLength_ = 0;
    UCHAR cyclic_ = 0;
    ULONG lastRank_ = 0;
    ULONG maxPerRound_ = 0;
    ULONG completedCount_ = 0;
    ULONG maxWaiting_ = 0;

private:
    VOID processCompletions();
    ULONG backlog(ULONG hardwareCount) const { return hardwareCount - completedCount_; }

    // The ring in ring order, and the ring position of the next transfer
    // to complete. The position is kept modulo the ring length rather than
    // taken from the 32-bit count, whose wrap would shift it.
    XdmaTransferSlot* ring_[kXdmaRingSlots] = {};
    ULONG expectedPosition_ = 0;
    // Completion processing under way in the DPC (0 or 1).
    volatile LONG processing_ = 0;

    // At the interrupt's IRQL, holding its spin lock.
    static KSYNCHRONIZE_ROUTINE clearActiveSynchronized;
    static KSYNCHRONIZE_ROUTINE setActiveSynchronized;
    static KSYNCHRONIZE_ROUTINE advanceActiveSynchronized;
};

class XdmaH2CChannel : public XdmaChannel {
public:
    _IRQL_requires_max_(PASSIVE_LEVEL)
    VOID fillDescriptorAddresses(_Inout_ XdmaTransferSlot* slot) override;
    PCSTR name() const override { return "H2C"; }

protected:
    BOOLEAN isC2H() const override { return FALSE; }
    ULONG startControl() const override;
    BOOLEAN completionRecordWritten(const XdmaTransferSlot&) const override { return FALSE; }
    _IRQL_requires_(DISPATCH_LEVEL)
    VOID onTransferDone(_In_ IDmaClient* client, _Inout_ XdmaTransferSlot* slot) override;
};

class XdmaC2HChannel : public XdmaChannel {
public:
    _IRQL_requires_max_(PASSIVE_LEVEL)
    VOID fillDescriptorAddresses(_Inout_ XdmaTransferSlot* slot) override;
    PCSTR name() const override { return "C2H"; }

protected:
    BOOLEAN isC2H() const override { return TRUE; }
    ULONG startControl() const override;
    BOOLEAN completionRecordWritten(const XdmaTransferSlot& slot) const override;
    _IRQL_requires_(DISPATCH_LEVEL)
    VOID onTransferDone(_In_ IDmaClient* client, _Inout_ XdmaTransferSlot* slot) override;
};
