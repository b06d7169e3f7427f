// PCIeXDMAIp: the driver's view of a card's PCI Express function: the user
// BAR with the card's own register blocks, the XDMA BAR with the DMA
// engine, the DMA adapter, the card's interrupt and its two DPCs, the two
// stream channels and common buffers. The card holds it as IPcieXdma.
#pragma once

#include <portcls.h>

#include "common/pcie_xdma_itf.h"
#include "control/card_resources.h"
#include "ostrel_sys_dma.h"
#include "xdma_channel.h"

struct MappedBar {
    PHYSICAL_ADDRESS physicalAddress;
    volatile UCHAR* mappedAddress;
    ULONG length;
};

class PCIeXDMAIp : public IPcieXdma, public PoolObject {
public:
    PCIeXDMAIp() = default;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    ~PCIeXDMAIp() override;
    PCIeXDMAIp(const PCIeXDMAIp&) = delete;
    PCIeXDMAIp& operator=(const PCIeXDMAIp&) = delete;

    // ---- IPcieXdma ----
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS delayedInit(_Inout_ CardResources* resources, _In_ PDEVICE_OBJECT deviceObject,
                         _In_ PDEVICE_OBJECT physicalDeviceObject, _In_ PDEVICE_DESCRIPTION deviceDescription) override;
    volatile UCHAR* userRegisterAddress(ULONG offset) const override { return userBar_.mappedAddress + offset; }
    _IRQL_requires_max_(DISPATCH_LEVEL)
    ULONG pciePayloadSize() const override;
    _IRQL_requires_max_(DISPATCH_LEVEL)
    ULONG pcieMaxReadRequest() const override;
    IDmaChannel* acquirePlaybackChannel() override { return acquireH2CChannel(); }
    IDmaChannel* acquireCaptureChannel() override { return acquireC2HChannel(); }
    _IRQL_requires_max_(PASSIVE_LEVEL)
    VOID releaseChannel(_In_opt_ IDmaChannel* channel) override;

    // ---- the streaming plane's ----
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS allocateCommonBuffer(_In_ ULONG size, _In_ ULONG alignment, _Out_ CommonBuffer& buffer);
    _IRQL_requires_max_(PASSIVE_LEVEL)
    VOID freeCommonBuffer(_Inout_ CommonBuffer& buffer);

    _IRQL_requires_max_(PASSIVE_LEVEL)
    XdmaChannel* acquireH2CChannel();
    _IRQL_requires_max_(PASSIVE_LEVEL)
    XdmaChannel* acquireC2HChannel();
    _IRQL_requires_max_(PASSIVE_LEVEL)
    VOID releaseH2CChannel(_In_opt_ XdmaChannel* channel);
    _IRQL_requires_max_(PASSIVE_LEVEL)
    VOID releaseC2HChannel(_In_opt_ XdmaChannel* channel);

    _IRQL_requires_max_(DISPATCH_LEVEL)
    VOID enableChannelInterrupt(_In_ ULONG channelIndex, _In_ BOOLEAN isC2H);
    _IRQL_requires_max_(DISPATCH_LEVEL)
    VOID disableChannelInterrupt(_In_ ULONG channelIndex, _In_ BOOLEAN isC2H);
    _IRQL_requires_max_(DISPATCH_LEVEL)
    VOID sgdmaChannelStart(_In_ ULONG channelIndex, _In_ BOOLEAN isC2H);
    _IRQL_requires_max_(DISPATCH_LEVEL)
    VOID sgdmaChannelStop(_In_ ULONG channelIndex, _In_ BOOLEAN isC2H);

    // The body of both interrupt routines, at the interrupt's IRQL holding
    // its spin lock: FALSE when no channel of this card asks for service.
    _Requires_lock_held_(interruptLock_)
    BOOLEAN serviceInterrupt();
    // Runs the routine synchronised with the interrupt routine: under the
    // interrupt's spin lock at its IRQL (KeSynchronizeExecution). Data that
    // the interrupt routine touches is touched below it only this way.
    // Without a connected interrupt the routine runs directly.
    _IRQL_requires_max_(DISPATCH_LEVEL)
    BOOLEAN synchronizeWithInterrupt(_In_ PKSYNCHRONIZE_ROUTINE routine, _In_opt_ PVOID context);
    // The connected interrupt (the first message's for message interrupts),
    // null while none is connected.
    _IRQL_requires_max_(DISPATCH_LEVEL)
    PKINTERRUPT interruptObject() const;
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

    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS initMSIInterrupts(KIRQL synchronizeIrql);
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS initChannelsAndDpcs();
    _IRQL_requires_max_(PASSIVE_LEVEL)
    VOID disconnectInterrupt();
    // At the interrupt's IRQL, holding its spin lock.
    static KMESSAGE_SERVICE_ROUTINE messageInterruptRoutine;
    static KSERVICE_ROUTINE lineInterruptRoutine;
    // At DISPATCH_LEVEL, on the direction's processor.
    static KDEFERRED_ROUTINE channelEventDpc;
    // An empty section: once it has run, no interrupt routine is under way.
    static KSYNCHRONIZE_ROUTINE noSection;

    ULONG channelPairCount_ = 0;
    PDEVICE_OBJECT physicalDeviceObject_ = nullptr;
    MappedBar xdmaBar_ = {};
    MappedBar userBar_ = {};
    volatile UCHAR* irqBlock_ = nullptr;  // set once the XDMA IP was identified
    ULONG interruptVersion_ = 0;  // 0: not connected
    PVOID interruptContext_ = nullptr;
    KSPIN_LOCK interruptLock_ = 0;  // the interrupt's, shared by its messages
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
