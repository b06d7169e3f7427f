// The card's PCI Express function as the card object uses it: the hardware
// behind an interface, so that the card (the control plane) needs no header
// of the streaming plane. PCIeXDMAIp (stream/pcie_xdma_ip.h) implements
// IPcieXdma, and XdmaChannel implements IDmaChannel.
#pragma once

#include <wdm.h>

struct CardResources;
struct CommonBuffer;

// The card's side of a running DMA ring, one per direction: the channel
// calls it from the direction's DPC as descriptors finish.
class IDmaClient {
public:
    _IRQL_requires_max_(PASSIVE_LEVEL)
    virtual VOID onDmaStart() = 0;
    _IRQL_requires_(DISPATCH_LEVEL)
    virtual VOID onDescriptorStopped() = 0;
    // A finished buffer: playback fills it with the next audio, capture
    // takes the recorded audio out of it. length: bytes the descriptor moved.
    _IRQL_requires_(DISPATCH_LEVEL)
    virtual VOID onTransferDone(_In_ CommonBuffer* buffer, _In_ ULONG length, _In_ ULONG flags) = 0;
    _IRQL_requires_(DISPATCH_LEVEL)
    virtual VOID onDmaError(_In_ ULONG status) = 0;

protected:
    ~IDmaClient() = default;  // the client belongs to the card
};

// One DMA channel of the card: the card adds its ring buffers at start-up
// and removes them at teardown; the first stream of a direction attaches a
// ring over them, the first running one starts it, the last one stops it.
class IDmaChannel {
public:
    _IRQL_requires_max_(PASSIVE_LEVEL)
    virtual NTSTATUS addBuffer(_In_ ULONG size, _Outptr_opt_ CommonBuffer** buffer) = 0;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    virtual NTSTATUS removeBuffer(_In_opt_ CommonBuffer* buffer) = 0;
    // A ring of count of the channel's buffers, each descriptor moving
    // length bytes. 1 (informational) when a client is attached already.
    _IRQL_requires_max_(PASSIVE_LEVEL)
    virtual NTSTATUS attachRing(_In_reads_(count) CommonBuffer* const* buffers, _In_ ULONG count, _In_ ULONG length,
                                _In_ IDmaClient* client) = 0;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    virtual NTSTATUS detachRing(_In_opt_ IDmaClient* client) = 0;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    virtual VOID start() = 0;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    virtual VOID stop() = 0;
    // Waits until no completion run of the channel is handing buffers to
    // its client (one that has not begun is not waited for): whatever the
    // client changed before the call, such as a stream taken out of its
    // running table, is seen by every run still to come.
    _IRQL_requires_max_(PASSIVE_LEVEL)
    virtual VOID waitForCompletionRun() = 0;

protected:
    ~IDmaChannel() = default;  // the channel belongs to its IPcieXdma
};

// Owned by the card; deleting it masks the card's interrupts, disconnects
// them, frees the channels' memory and unmaps the BARs.
class IPcieXdma {
public:
    virtual ~IPcieXdma() = default;

    // Maps and checks the BARs, gets the DMA adapter, connects the interrupt
    // and sets up both channels.
    _IRQL_requires_max_(PASSIVE_LEVEL)
    virtual NTSTATUS delayedInit(_Inout_ CardResources* resources, _In_ PDEVICE_OBJECT deviceObject,
                                 _In_ PDEVICE_OBJECT physicalDeviceObject,
                                 _In_ PDEVICE_DESCRIPTION deviceDescription) = 0;

    // The user BAR, with the card's own register blocks.
    _IRQL_requires_max_(HIGH_LEVEL)
    virtual volatile UCHAR* userRegisterAddress(_In_ ULONG offset) const = 0;
    // The negotiated PCI Express transfer sizes, in bytes.
    _IRQL_requires_max_(DISPATCH_LEVEL)
    virtual ULONG pciePayloadSize() const = 0;
    _IRQL_requires_max_(DISPATCH_LEVEL)
    virtual ULONG pcieMaxReadRequest() const = 0;

    // Each direction's channel is handed out once until it is released;
    // null while it is out.
    _IRQL_requires_max_(PASSIVE_LEVEL)
    virtual IDmaChannel* acquirePlaybackChannel() = 0;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    virtual IDmaChannel* acquireCaptureChannel() = 0;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    virtual VOID releaseChannel(_In_opt_ IDmaChannel* channel) = 0;
};

// Makes the card's PCIe/XDMA object from the given pool (the streaming plane
// provides it).
_IRQL_requires_max_(PASSIVE_LEVEL)
NTSTATUS newPcieXdma(_In_ POOL_TYPE poolType, _In_ ULONG tag, _Outptr_ IPcieXdma** pcie);
