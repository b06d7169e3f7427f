// XdmaChannel: one XDMA stream channel (H2C carries playback, C2H capture)
// with its 20 transfer slots, their descriptors and completion records,
// and the DMA buffers the card adds to it at start-up.
//
// Rings (attach, start, stop, completion processing) come with the DMA
// engine; this is the channel's set-up, buffer management and the two calls
// of the interrupt path.
#pragma once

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

class XdmaChannel {
public:
    XdmaChannel() = default;
    virtual ~XdmaChannel();
    XdmaChannel(const XdmaChannel&) = delete;
    XdmaChannel& operator=(const XdmaChannel&) = delete;

    virtual NTSTATUS init(PCIeXDMAIp* owner, volatile ULONG* regs, volatile ULONG* sgdmaRegs);
    // Writes the buffer's addresses into the slot's descriptor.
    virtual VOID fillDescriptorAddresses(XdmaTransferSlot* slot) = 0;
    virtual PCSTR name() const = 0;

    NTSTATUS addBuffer(ULONG size, CommonBuffer** buffer);
    NTSTATUS removeBuffer(CommonBuffer* buffer);

    // Interrupt level: reads the clear-on-read status (which drops the
    // channel's interrupt source) and records it into the active transfer.
    // FALSE when no transfer is active: the channel is stopped.
    BOOLEAN captureStatus();
    // The direction's DPC: processes the finished descriptors. Until the
    // rings exist no descriptor can finish, so there is nothing to do.
    VOID onChannelEvent() {}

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
    XdmaTransferSlot* active_ = nullptr;  // next slot expected to complete; null when stopped
    ULONG buffersInUse_ = 0;
    KSPIN_LOCK lock_ = 0;  // guards active_ and the slots' status
};

class XdmaH2CChannel : public XdmaChannel {
public:
    VOID fillDescriptorAddresses(XdmaTransferSlot* slot) override;
    PCSTR name() const override { return "H2C"; }
};

class XdmaC2HChannel : public XdmaChannel {
public:
    VOID fillDescriptorAddresses(XdmaTransferSlot* slot) override;
    PCSTR name() const override { return "C2H"; }
};
