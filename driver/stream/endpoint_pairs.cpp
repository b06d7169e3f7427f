// Every pair is a topology subdevice and a WaveRT subdevice, registered in
// that order and joined by a render and a capture physical connection.
#include "endpoint_pairs.h"

#include "topology_miniport.h"
#include "wave_miniport.h"

// On success the caller owns one reference through each of the three outputs. On failure some
// outputs may already be set and others not written, so the caller has to start them at null and
// release whatever it finds, as makeSubdevice and the zeroed tables do.
_Use_decl_annotations_
NTSTATUS createPortAndMiniport(REFCLSID ClassId, MiniportCreator creator, PUNKNOWN* outMiniport, PPORT* outPort,
                               PUNKNOWN* outPortUnknown)
{
    PAGED_CODE();
    PPORT port = nullptr;
    NTSTATUS status = PcNewPort(&port, ClassId);
    if (!NT_SUCCESS(status))
        return status;
    PUNKNOWN miniport = nullptr;
    status = creator(&miniport, ClassId, nullptr, NonPagedPoolNx);
    if (NT_SUCCESS(status)) {
        status = port->QueryInterface(IID_IUnknown, reinterpret_cast<PVOID*>(outPortUnknown));
        if (NT_SUCCESS(status))
            status = port->QueryInterface(IID_IPort, reinterpret_cast<PVOID*>(outPort));
        if (NT_SUCCESS(status))
            status = miniport->QueryInterface(IID_IMiniport, reinterpret_cast<PVOID*>(outMiniport));
        // Drops the creation reference. After a successful query the miniport lives on through
        // outMiniport; after a failed one nothing here keeps it.
        miniport->Release();
    }
    port->Release();
    return status;
}

namespace {

// The zero fill matters: releaseTable takes a null entry as one never created, and a failed
// makeSubdevice may leave its entries unwritten.
template <typename T>
_IRQL_requires_max_(PASSIVE_LEVEL)
T** allocateTable(ULONG count, const AllocationParameters& a)
{
    PAGED_CODE();
    return static_cast<T**>(ExAllocatePoolZero(a.poolType, sizeof(T*) * count, a.tag));
}

// Accepts a null table, because one of several allocations may have failed. The count must not
// exceed the entries allocated; with a count of 0 only the table itself is freed.
template <typename T>
_IRQL_requires_max_(PASSIVE_LEVEL)
VOID releaseTable(T** table, ULONG count, ULONG tag)
{
    PAGED_CODE();
    if (!table)
        return;
    for (ULONG i = 0; i < count; ++i)
        if (table[i])
            table[i]->Release();
    ExFreePoolWithTag(table, tag);
}

// Makes one subdevice of a pair: port and miniport, the miniport's private
// interface, its pair, the port's Init and the registration.
template <typename Private>
_IRQL_requires_max_(PASSIVE_LEVEL)
NTSTATUS makeSubdevice(PDEVICE_OBJECT device, PIRP irp, PRESOURCELIST resources, IOstrelCard* card,
                       REFCLSID portClass, MiniportCreator creator, const GUID& privateIid, const EndpointPairDesc* d,
                       ULONG pair, PCWSTR name, PUNKNOWN* portUnknown, Private** privateItf)
{
    PAGED_CODE();
    PUNKNOWN miniport = nullptr;
    PPORT port = nullptr;
    NTSTATUS status = createPortAndMiniport(portClass, creator, &miniport, &port, portUnknown);
    if (NT_SUCCESS(status))
        status = miniport->QueryInterface(privateIid, reinterpret_cast<PVOID*>(privateItf));
    // The pair is set before Init because the port calls into the miniport during Init, and the
    // miniport should know its pair by then.
    if (NT_SUCCESS(status)) {
        (*privateItf)->setPair(pair, d->endpointIndex, d->channelCount);
        status = port->Init(device, irp, miniport, card, resources);
    }
    // PortCls expects a port to be initialised before it is registered as a subdevice.
    if (NT_SUCCESS(status))
        status = PcRegisterSubdevice(device, name, port);
    // These two references served this function only and go on success and failure alike.
    // portUnknown and privateItf stay in the caller's tables until releaseTable.
    if (port)
        port->Release();
    if (miniport)
        miniport->Release();
    return status;
}

}  // namespace

// Builds the pairs one after another and stops at the first error that counts, whose status
// becomes the result. With 64 pairs this registers 128 subdevices, the limit AddDevice gives to
// PortCls. The tables are released on every path.
_Use_decl_annotations_
NTSTATUS registerEndpointPairs(PDEVICE_OBJECT DeviceObject, PRESOURCELIST ResourceList, PIRP Irp,
                               const AllocationParameters& allocation, IOstrelCard* card)
{
    PAGED_CODE();
    ULONG pairs = card->endpointPairCount();
    // One entry at least, so a card without pairs does not ask for a zero-byte allocation.
    ULONG entries = pairs ? pairs : 1;
    PUNKNOWN* wavePorts = allocateTable<IUnknown>(entries, allocation);
    PUNKNOWN* topologyPorts = allocateTable<IUnknown>(entries, allocation);
    IOstrelTopologyMiniport** topologies = allocateTable<IOstrelTopologyMiniport>(entries, allocation);
    IOstrelWaveMiniport** waves = allocateTable<IOstrelWaveMiniport>(entries, allocation);
    NTSTATUS status = STATUS_SUCCESS;
    if (!wavePorts || !topologyPorts || !topologies || !waves) {
        status = STATUS_INSUFFICIENT_RESOURCES;
        pairs = 0;  // register nothing
    }

    for (ULONG i = 0; i < pairs && NT_SUCCESS(status); ++i) {
        const EndpointPairDesc* d = card->endpointPairDesc(i);
        if (!d) {
            status = STATUS_INVALID_PARAMETER;
            break;
        }
        // The topology half comes first because the wave miniport is given its topology partner
        // right after its own creation.
        status = makeSubdevice(DeviceObject, Irp, ResourceList, card, CLSID_PortTopology, CreateMiniportTopologyOstrel,
                               IID_IOstrelTopologyMiniport, d, i, d->topologyName, &topologyPorts[i], &topologies[i]);
        if (!NT_SUCCESS(status))
            break;
        status = makeSubdevice(DeviceObject, Irp, ResourceList, card, CLSID_PortWaveRT, CreateMiniportWaveRTOstrel,
                               IID_IOstrelWaveMiniport, d, i, d->waveName, &wavePorts[i], &waves[i]);
        if (!NT_SUCCESS(status))
            break;
        waves[i]->setTopology(topologies[i]);

        ULONG t = kNoPin, w = kNoPin;
        // Success alone does not mean there is a pin: pinOf also succeeds with kNoPin, so both are
        // tested.
        if (NT_SUCCESS(topologies[i]->pinOf(RenderBridge, &t)) && t != kNoPin) {
            waves[i]->pinOf(RenderBridge, &w);
            PcRegisterPhysicalConnection(DeviceObject, wavePorts[i], w, topologyPorts[i], t);  // result ignored
        }
        status = topologies[i]->pinOf(CaptureStream, &t);
        if (!NT_SUCCESS(status))
            break;
        if (t != kNoPin) {
            waves[i]->pinOf(CaptureBridge, &w);
            // Capture data flows from topology to wave, so the topology port is the source here,
            // the reverse of the render connection. A failure here ends the loop and is returned,
            // unlike a failed render connection.
            status = PcRegisterPhysicalConnection(DeviceObject, topologyPorts[i], t, wavePorts[i], w);
        }
    }

    // The count is taken again: the card answers as before, and entries of
    // pairs never reached are still null.
    ULONG count = card->endpointPairCount();
    // The tables are needed only during the start. If an allocation failed, the tables that do
    // exist hold only nulls, so scanning them with the full count releases nothing.
    releaseTable(waves, count, allocation.tag);
    releaseTable(topologies, count, allocation.tag);
    releaseTable(topologyPorts, count, allocation.tag);
    releaseTable(wavePorts, count, allocation.tag);
    return status;
}
