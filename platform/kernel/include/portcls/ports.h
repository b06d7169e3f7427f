// PortCls ports, miniports and the adapter calls: the port/miniport
// interfaces, port creation, the adapter driver and device, subdevice
// registration, physical connections, IRP dispatch and stream resources.
// Included by portcls.h.
#pragma once

#include "portcls/ks.h"
#include "portcls/wavert.h"

// ---- identifiers ----------------------------------------------------------------------
DEFINE_GUID(IID_IPort, 0xB4C90A25, 0x5791, 0x11D0, 0x86, 0xF9, 0x00, 0xA0, 0xC9, 0x11, 0xB5, 0x44);
DEFINE_GUID(IID_IMiniport, 0xB4C90A24, 0x5791, 0x11D0, 0x86, 0xF9, 0x00, 0xA0, 0xC9, 0x11, 0xB5, 0x44);
DEFINE_GUID(IID_IPortTopology, 0xB4C90A30, 0x5791, 0x11D0, 0x86, 0xF9, 0x00, 0xA0, 0xC9, 0x11, 0xB5, 0x44);
DEFINE_GUID(IID_IMiniportTopology, 0xB4C90A31, 0x5791, 0x11D0, 0x86, 0xF9, 0x00, 0xA0, 0xC9, 0x11, 0xB5, 0x44);
DEFINE_GUID(IID_IPortWaveRT, 0x339FF909, 0x68A9, 0x4310, 0xB0, 0x9B, 0x27, 0x4E, 0x96, 0xEE, 0x4C, 0xBD);
DEFINE_GUID(IID_IMiniportWaveRT, 0x0F9FC4D6, 0x6061, 0x4F3C, 0xB1, 0xFC, 0x07, 0x5E, 0x35, 0xF7, 0x96, 0x0A);
DEFINE_GUID(CLSID_PortTopology, 0xB4C90A32, 0x5791, 0x11D0, 0x86, 0xF9, 0x00, 0xA0, 0xC9, 0x11, 0xB5, 0x44);
DEFINE_GUID(CLSID_PortWaveRT, 0xCC9BE57A, 0xEB9E, 0x42B4, 0x94, 0xFC, 0x0C, 0xAD, 0x3D, 0xBC, 0xE7, 0xFA);

// ---- ports and miniports -----------------------------------------------------------------

struct IPort : IUnknown {
    // Queries the miniport for the port's miniport interface, calls its Init
    // with the adapter's unknown, the resources and this port, and keeps the
    // miniport and its filter description.
    virtual NTSTATUS Init(PDEVICE_OBJECT DeviceObject, PIRP Irp, PUNKNOWN UnknownMiniport, PUNKNOWN UnknownAdapter,
                          PRESOURCELIST ResourceList) = 0;
    virtual NTSTATUS GetDeviceProperty(DEVICE_REGISTRY_PROPERTY DeviceProperty, ULONG BufferLength,
                                       PVOID PropertyBuffer, PULONG ResultLength) = 0;
};
typedef IPort* PPORT;

struct IMiniport : IUnknown {
    virtual NTSTATUS GetDescription(PPCFILTER_DESCRIPTOR* Description) = 0;
    virtual NTSTATUS DataRangeIntersection(ULONG PinId, PKSDATARANGE DataRange, PKSDATARANGE MatchingDataRange,
                                           ULONG OutputBufferLength, PVOID ResultantFormat,
                                           PULONG ResultantFormatLength) = 0;
};
typedef IMiniport* PMINIPORT;

struct IPortTopology : IPort {};
typedef IPortTopology* PPORTTOPOLOGY;

struct IMiniportTopology : IMiniport {
    virtual NTSTATUS Init(PUNKNOWN UnknownAdapter, PRESOURCELIST ResourceList, PPORTTOPOLOGY Port) = 0;
};
typedef IMiniportTopology* PMINIPORTTOPOLOGY;

struct IPortWaveRT : IPort {};
typedef IPortWaveRT* PPORTWAVERT;

struct IMiniportWaveRT : IMiniport {
    virtual NTSTATUS Init(PUNKNOWN UnknownAdapter, PRESOURCELIST ResourceList, PPORTWAVERT Port) = 0;
    virtual NTSTATUS NewStream(IMiniportWaveRTStream** Stream, IPortWaveRTStream* PortStream, ULONG Pin,
                               BOOLEAN Capture, PKSDATAFORMAT DataFormat) = 0;
    virtual NTSTATUS GetDeviceDescription(PDEVICE_DESCRIPTION DeviceDescription) = 0;
};
typedef IMiniportWaveRT* PMINIPORTWAVERT;

// Creates a port of the class (CLSID_PortTopology or CLSID_PortWaveRT);
// STATUS_NOT_SUPPORTED for another class. The port comes with one reference.
NTSTATUS PcNewPort(PPORT* OutPort, REFCLSID ClassId);

// ---- the adapter driver and device ------------------------------------------------------------

typedef NTSTATUS (*PCPFNSTARTDEVICE)(PDEVICE_OBJECT DeviceObject, PIRP Irp, PRESOURCELIST ResourceList);

// PortCls's share of a device extension; the adapter's own part follows it.
#define PORT_CLASS_DEVICE_EXTENSION_SIZE (64 * sizeof(ULONG_PTR))

// Sets the driver's AddDevice and routes every major function to PcDispatchIrp.
NTSTATUS PcInitializeAdapterDriver(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPathName,
                                   PDRIVER_ADD_DEVICE AddDevice);
// Creates the functional device over the PDO, with room for MaxObjects
// subdevices and DeviceExtensionSize bytes of the adapter's own after
// PortCls's share; StartDevice runs when the device starts.
NTSTATUS PcAddAdapterDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject,
                            PCPFNSTARTDEVICE StartDevice, ULONG MaxObjects, ULONG DeviceExtensionSize);
// PortCls's handling of a device's IRPs: start (the lower device first,
// then StartDevice with the device's resources), removal (subdevices
// released, device detached and deleted), creates of registered
// subdevices, and everything else passed down or refused.
NTSTATUS PcDispatchIrp(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS PcGetPhysicalDeviceObject(PDEVICE_OBJECT DeviceObject, PDEVICE_OBJECT* PhysicalDeviceObject);

// Registers a port (its IUnknown) as the named subdevice of the device;
// the registration holds a reference until the device is removed.
// STATUS_OBJECT_NAME_COLLISION for a taken name, STATUS_INSUFFICIENT_RESOURCES
// past MaxObjects.
NTSTATUS PcRegisterSubdevice(PDEVICE_OBJECT DeviceObject, PCWSTR Name, PUNKNOWN Unknown);
// Records a connection from a pin of one registered subdevice to a pin of
// another; STATUS_INVALID_PARAMETER when either is not registered.
NTSTATUS PcRegisterPhysicalConnection(PDEVICE_OBJECT DeviceObject, PUNKNOWN FromUnknown, ULONG FromPin,
                                      PUNKNOWN ToUnknown, ULONG ToPin);

// ---- stream resources ----------------------------------------------------------------------------

typedef PVOID PCSTREAMRESOURCE;
typedef enum { ePcStreamResourceThread = 0, ePcStreamResourceInterrupt = 1 } PCSTREAMRESOURCE_TYPE;

typedef struct _PCSTREAMRESOURCE_DESCRIPTOR {
    ULONG Size;  // sizeof: 40
    PDEVICE_OBJECT Pdo;
    PCSTREAMRESOURCE_TYPE Type;
    union {
        struct {
            ULONG Version;   // the IoConnectInterruptEx version
            PVOID Context;   // its connection context
        } Interrupt;
        PVOID Thread;
    } Resource;
} PCSTREAMRESOURCE_DESCRIPTOR, *PPCSTREAMRESOURCE_DESCRIPTOR;

// Declares a resource (the interrupt) critical to the device's streams.
NTSTATUS PcAddStreamResource(PDEVICE_OBJECT PhysicalDeviceObject, PUNKNOWN Stream,
                             PPCSTREAMRESOURCE_DESCRIPTOR ResourceDescriptor, PCSTREAMRESOURCE* ResourceHandle);
NTSTATUS PcRemoveStreamResource(PCSTREAMRESOURCE ResourceHandle);

// ---- power ---------------------------------------------------------------------------------

DEFINE_GUID(IID_IPowerNotify, 0x3DD648B8, 0x969F, 0x11D1, 0x95, 0xA9, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3);

// A miniport's notice of its device's power state. (This layer's ports pass
// power requests down and do not call it; hosts and tests may.)
struct IPowerNotify : IUnknown {
    virtual VOID PowerChangeNotify(POWER_STATE PowerState) = 0;
};
typedef IPowerNotify* PPOWERNOTIFY;
