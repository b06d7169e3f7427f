// PCIeXDMAIp: the driver's view of a card's PCI Express function: the user
// BAR with the card's own register blocks, the XDMA BAR with the DMA
// engine, the DMA adapter, the card's interrupt and its two DPCs, the two
// stream channels and common buffers.
#pragma once

#include <portcls.h>

#include "control/card_resources.h"
#include "ostrel_sys_dma.h"
#include "xdma_channel.h"

struct MappedBar {
    PHYSICAL_ADDRESS physicalAddress;
    volatile UCHAR* mappedAddress;
    ULONG length;
};

class PCIeXDMAIp {
public:
    PCIeXDMAIp() = default;
    ~PCIeXDMAIp();
    PCIeXDMAIp(const PCIeXDMAIp&) = delete;
    PCIeXDMAIp& operator=(const PCIeXDMAIp&) = delete;

    NTSTATUS delayedInit(CardResources* resources, PDEVICE_OBJECT deviceObject, PDEVICE_OBJECT physicalDeviceObject,
                         PDEVICE_DESCRIPTION deviceDescription);

    NTSTATUS allocateCommonBuffer(ULONG size, ULONG alignment, CommonBuffer& buffer);
    VOID freeCommonBuffer(CommonBuffer& buffer);

    XdmaChannel* acquireH2CChannel();
    XdmaChannel* acquireC2HChannel();
    VOID releaseH2CChannel(XdmaChannel* channel);
    VOID releaseC2HChannel(XdmaChannel* channel);

    volatile UCHAR* userRegisterAddress(ULONG offset) const { return userBar_.mappedAddress + offset; }
    ULONG pciePayloadSize() const;
    ULONG pcieMaxReadRequest() const;

    VOID enableChannelInterrupt(ULONG channelIndex, BOOLEAN isC2H);
    VOID disableChannelInterrupt(ULONG channelIndex, BOOLEAN isC2H);
    VOID sgdmaChannelStart(ULONG channelIndex, BOOLEAN isC2H);
    VOID sgdmaChannelStop(ULONG channelIndex, BOOLEAN isC2H);

    // The body of both interrupt routines, at the interrupt's IRQL: FALSE
    // when no channel of this card asks for service.
    BOOLEAN serviceInterrupt();
    const KDPC& h2cDpc() const { return h2cDpc_; }
    const KDPC& c2hDpc() const { return c2hDpc_; }

private:
    volatile ULONG* xdmaRegister(ULONG offset) const
    {
        return reinterpret_cast<volatile ULONG*>(xdmaBar_.mappedAddress + offset);
    }
    ULONG xdmaRead(ULONG offset) const;
    VOID xdmaWrite(ULONG offset, ULONG value) const;
    static ULONG channelBit(ULONG channelIndex, BOOLEAN isC2H);

    NTSTATUS initMSIInterrupts(KIRQL synchronizeIrql);
    NTSTATUS initChannelsAndDpcs();
    VOID disconnectInterrupt();
    static KMESSAGE_SERVICE_ROUTINE messageInterruptRoutine;
    static KSERVICE_ROUTINE lineInterruptRoutine;
    static KDEFERRED_ROUTINE channelEventDpc;

    ULONG channelPairCount_ = 0;
    PDEVICE_OBJECT physicalDeviceObject_ = nullptr;
    MappedBar xdmaBar_ = {};
    MappedBar userBar_ = {};
    volatile UCHAR* irqBlock_ = nullptr;  // set once the XDMA IP was identified
    ULONG interruptVersion_ = 0;  // 0: not connected
    PVOID interruptContext_ = nullptr;
    KSPIN_LOCK interruptLock_ = 0;
    OstrelSysDMA sysDma_;
    KDPC h2cDpc_ = {};
    KDPC c2hDpc_ = {};
    XdmaH2CChannel h2cChannel_;
    XdmaC2HChannel c2hChannel_;
    XdmaChannel* h2cOwner_ = nullptr;
    XdmaChannel* c2hOwner_ = nullptr;
    PCSTREAMRESOURCE criticalResource_ = nullptr;
    BOOLEAN dpcsReady_ = FALSE;
};
