// XdmaChannel: one XDMA stream channel (H2C carries playback, C2H capture)
// with its 20 transfer slots, their descriptors and completion records,
// and the DMA buffers the card adds to it at start-up.
//
// Rings (attach, start, stop, completion processing) come with the DMA
// engine; this is the channel's set-up, buffer management, the two calls of
// the interrupt path and the sections synchronised with the interrupt that
// stop and the completion processing use.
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

    // Interrupt level, inside the interrupt routine (which holds the
    // interrupt's spin lock): reads the clear-on-read status (which drops
    // the channel's interrupt source) and records it into the active
    // transfer. FALSE when no transfer is active: the channel is stopped.
    _Requires_lock_held_(owner_->interruptLock_)
    BOOLEAN captureStatus();
    // The direction's DPC: processes the finished descriptors. Until the
    // rings exist no descriptor can finish, so there is nothing to do.
    _IRQL_requires_(DISPATCH_LEVEL)
    VOID onChannelEvent() {}

    // The sections that stop and the completion processing run against the
    // interrupt routine, each synchronised with the interrupt:
    // stop's end: no transfer is active any more.
    _IRQL_requires_max_(DISPATCH_LEVEL)
    VOID clearActiveTransfer();
    // The completion processing's step: the active transfer, replaced by
    // the one after it in the ring; null when the channel is stopped.
    _IRQL_requires_max_(DISPATCH_LEVEL)
    XdmaTransferSlot* advanceActiveTransfer();

    ULONG channelIndex() const { return channelIndex_; }
    ULONG buffersInUse() const { return buffersInUse_; }
    ULONG addressAlignment() const { return addressAlignment_; }

protected:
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
    // Next slot expected to complete; null when stopped. Shared with the
    // interrupt routine, as the slots' status is.
    _Guarded_by_(owner_->interruptLock_) XdmaTransferSlot* active_ = nullptr;
    ULONG buffersInUse_ = 0;

private:
    // At the interrupt's IRQL, holding its spin lock.
    static KSYNCHRONIZE_ROUTINE clearActiveSynchronized;
    static KSYNCHRONIZE_ROUTINE advanceActiveSynchronized;
};

class XdmaH2CChannel : public XdmaChannel {
public:
    _IRQL_requires_max_(PASSIVE_LEVEL)
    VOID fillDescriptorAddresses(_Inout_ XdmaTransferSlot* slot) override;
    PCSTR name() const override { return "H2C"; }
};

class XdmaC2HChannel : public XdmaChannel {
public:
    _IRQL_requires_max_(PASSIVE_LEVEL)
    VOID fillDescriptorAddresses(_Inout_ XdmaTransferSlot* slot) override;
    PCSTR name() const override { return "C2H"; }
};
