// PCIeXDMAIp: the card's interrupt, its service routine and the two DPCs
// that hand channel events to the channels.
#include "pcie_xdma_ip.h"
#include "xdma_registers.h"

using namespace xdma;

_Use_decl_annotations_
NTSTATUS PCIeXDMAIp::initMSIInterrupts(KIRQL synchronizeIrql)
{
    PAGED_CODE();
    IO_CONNECT_INTERRUPT_PARAMETERS parameters = {};
    parameters.Version = CONNECT_MESSAGE_BASED;
    auto& message = parameters.MessageBased;
    message.PhysicalDeviceObject = physicalDeviceObject_;
    message.ConnectionContext.Generic = &interruptContext_;
    message.MessageServiceRoutine = messageInterruptRoutine;
    message.ServiceContext = this;
    message.SpinLock = &interruptLock_;
    message.SynchronizeIrql = synchronizeIrql;
    message.FloatingSave = FALSE;
    // The system may connect the line instead of the messages.
    message.FallBackServiceRoutine = lineInterruptRoutine;
    NTSTATUS status = IoConnectInterruptEx(&parameters);
    if (!NT_SUCCESS(status)) {
        interruptVersion_ = 0;
        interruptContext_ = nullptr;
        return status;
    }
    interruptVersion_ = parameters.Version;

    // The interrupt is critical to the device's streams. Without the
    // declaration the streams still run, so its failure is no failure.
    PCSTREAMRESOURCE_DESCRIPTOR descriptor = {};
    descriptor.Size = sizeof descriptor;
    descriptor.Pdo = physicalDeviceObject_;
    descriptor.Type = ePcStreamResourceInterrupt;
    descriptor.Resource.Interrupt.Version = interruptVersion_;
    descriptor.Resource.Interrupt.Context = interruptContext_;
    status = PcAddStreamResource(physicalDeviceObject_, nullptr, &descriptor, &criticalResource_);
    if (!NT_SUCCESS(status)) {
        DbgPrint("%s(){%p} : Error 0x%08x when declaring the critical resource", "PCIeXDMAIp::initMSIInterrupts", this,
                 status);
        criticalResource_ = nullptr;
    }
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
NTSTATUS PCIeXDMAIp::initChannelsAndDpcs()
{
    PAGED_CODE();
    for (ULONG i = 0; i < channelPairCount_; ++i) {
        NTSTATUS status = h2cChannel_.init(this, xdmaRegister(kH2CChannels + kChannelStride * i),
                                           xdmaRegister(kH2CSgdma + kChannelStride * i));
        if (!NT_SUCCESS(status))
            return status;
        status = c2hChannel_.init(this, xdmaRegister(kC2HChannels + kChannelStride * i),
                                  xdmaRegister(kC2HSgdma + kChannelStride * i));
        if (!NT_SUCCESS(status))
            return status;
    }

    KeInitializeDpc(&h2cDpc_, channelEventDpc, this);
    KeInitializeDpc(&c2hDpc_, channelEventDpc, this);
    KeSetImportanceDpc(&h2cDpc_, HighImportance);
    KeSetImportanceDpc(&c2hDpc_, HighImportance);
    // The last two processors, so that playback and capture completions run
    // side by side when there are two.
    const ULONG processors = KeQueryActiveProcessorCountEx(ALL_PROCESSOR_GROUPS);
    if (processors < 2) {
        KeSetTargetProcessorDpc(&h2cDpc_, CHAR(processors - 1));
        KeSetTargetProcessorDpc(&c2hDpc_, CHAR(processors - 1));
    } else {
        KeSetTargetProcessorDpc(&h2cDpc_, CHAR(processors - 2));
        KeSetTargetProcessorDpc(&c2hDpc_, CHAR(processors - 1));
    }
    dpcsReady_ = TRUE;
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
VOID PCIeXDMAIp::disconnectInterrupt()
{
    PAGED_CODE();
    if (interruptVersion_ != 0 && dpcsReady_) {
        // The card's interrupts are masked by now (the destructor): an
        // interrupt routine under way ends with this section, a later one
        // finds no request and queues nothing. The DPCs queued before go,
        // or finish, while the interrupt object they synchronise with is
        // still connected, and none reads the connection while it changes.
        synchronizeWithInterrupt(noSection, nullptr);
        KeRemoveQueueDpc(&h2cDpc_);
        KeRemoveQueueDpc(&c2hDpc_);
        KeFlushQueuedDpcs();
    }
    if (interruptVersion_ != 0) {
        IO_DISCONNECT_INTERRUPT_PARAMETERS parameters = {};
        parameters.Version = interruptVersion_;
        parameters.ConnectionContext.Generic = interruptContext_;
        IoDisconnectInterruptEx(&parameters);
        interruptVersion_ = 0;
        interruptContext_ = nullptr;
    }
    // The last interrupt may have queued a DPC that has not run yet, or one
    // may be running: neither may outlive this object.
    if (dpcsReady_) {
        KeRemoveQueueDpc(&h2cDpc_);
        KeRemoveQueueDpc(&c2hDpc_);
        KeFlushQueuedDpcs();
        dpcsReady_ = FALSE;
    }
}

_Use_decl_annotations_
BOOLEAN PCIeXDMAIp::noSection(PVOID)
{
    return TRUE;
}

_Use_decl_annotations_
BOOLEAN PCIeXDMAIp::serviceInterrupt()
{
    const ULONG pending = xdmaRead(kIrqChannelRequest);
    if (pending == 0)
        return FALSE;  // another device's interrupt on a shared line

    BOOLEAN handled = FALSE;
    for (ULONG i = 0; i < channelPairCount_; ++i) {
        if (pending & channelBit(i, FALSE)) {
            const BOOLEAN active = h2cChannel_.captureStatus();
            if (KeInsertQueueDpc(&h2cDpc_, &h2cChannel_, nullptr) && !active)
                DbgPrint("!! H2C channel STOPPED %d!!", i);
            handled = TRUE;
        }
        if (pending & channelBit(i, TRUE)) {
            const BOOLEAN active = c2hChannel_.captureStatus();
            if (KeInsertQueueDpc(&c2hDpc_, &c2hChannel_, nullptr) && !active)
                DbgPrint("!! C2H channel STOPPED %d!!", i);
            handled = TRUE;
        }
    }
    return handled;
}

_Use_decl_annotations_
PKINTERRUPT PCIeXDMAIp::interruptObject() const
{
    if (interruptVersion_ == CONNECT_MESSAGE_BASED)
        return static_cast<PIO_INTERRUPT_MESSAGE_INFO>(interruptContext_)->MessageInfo[0].InterruptObject;
    return interruptVersion_ == CONNECT_LINE_BASED ? static_cast<PKINTERRUPT>(interruptContext_) : nullptr;
}

_Use_decl_annotations_
BOOLEAN PCIeXDMAIp::synchronizeWithInterrupt(PKSYNCHRONIZE_ROUTINE routine, PVOID context)
{
    // The messages share interruptLock_, so the first message's object
    // synchronises with all of them.
    if (PKINTERRUPT interrupt = interruptObject())
        return KeSynchronizeExecution(interrupt, routine, context);
    return routine(context);  // no interrupt routine can run
}

_Use_decl_annotations_
BOOLEAN PCIeXDMAIp::messageInterruptRoutine(PKINTERRUPT, PVOID ServiceContext, ULONG)
{
    if (!ServiceContext)
        return FALSE;
    return static_cast<PCIeXDMAIp*>(ServiceContext)->serviceInterrupt();
}

_Use_decl_annotations_
BOOLEAN PCIeXDMAIp::lineInterruptRoutine(PKINTERRUPT, PVOID ServiceContext)
{
    return static_cast<PCIeXDMAIp*>(ServiceContext)->serviceInterrupt();
}

_Use_decl_annotations_
VOID PCIeXDMAIp::channelEventDpc(PKDPC, PVOID, PVOID SystemArgument1, PVOID)
{
    static_cast<XdmaChannel*>(SystemArgument1)->onChannelEvent();
}
