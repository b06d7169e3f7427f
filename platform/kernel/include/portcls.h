// PortCls as the adapter driver uses it: the COM-style unknown and its
// aggregation helper, the resource list of a started device, device
// properties and adapter power management. Ports, miniports and subdevice
// registration come with the streaming side.
#pragma once

#include "wdm.h"

// ---- COM-style unknown -------------------------------------------------------------

DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

// Interfaces are pure-virtual tables in a fixed slot order; they are never
// deleted through an interface pointer, so they have no virtual destructor.
struct IUnknown {
    virtual NTSTATUS QueryInterface(REFIID Iid, PVOID* Object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};
typedef IUnknown* PUNKNOWN;

// The unknown that owns an aggregated object's lifetime. Its release at
// zero destroys the object; the object's public IUnknown calls go to the
// outer unknown instead.
struct INonDelegatingUnknown {
    virtual NTSTATUS NonDelegatingQueryInterface(REFIID Iid, PVOID* Object) = 0;
    virtual ULONG NonDelegatingAddRef() = 0;
    virtual ULONG NonDelegatingRelease() = 0;
};
typedef INonDelegatingUnknown* PNONDELEGATINGUNKNOWN;

// Base of aggregatable objects. Without an outer unknown the object is its
// own outer: public IUnknown calls land on the non-delegating ones. The
// non-delegating unknown is also reachable as a plain IUnknown
// (NonDelegatingUnknown()), which is what QueryInterface(IID_IUnknown)
// hands out and what a creator returns.
class CUnknown : public INonDelegatingUnknown, public PoolObject {
public:
    explicit CUnknown(PUNKNOWN OuterUnknown);
    virtual ~CUnknown();
    CUnknown(const CUnknown&) = delete;
    CUnknown& operator=(const CUnknown&) = delete;

    // Answers IID_IUnknown; derived classes answer their interfaces first
    // and fall back to this.
    NTSTATUS NonDelegatingQueryInterface(REFIID Iid, PVOID* Object) override;
    ULONG NonDelegatingAddRef() override;
    ULONG NonDelegatingRelease() override;

    PUNKNOWN OuterUnknown() const { return outer_; }
    PUNKNOWN NonDelegatingUnknown() { return &inner_; }

private:
    // The non-delegating unknown seen through the IUnknown table.
    struct Inner : IUnknown {
        CUnknown* owner = nullptr;
        NTSTATUS QueryInterface(REFIID Iid, PVOID* Object) override;
        ULONG AddRef() override;
        ULONG Release() override;
    };

    Inner inner_;
    PUNKNOWN outer_;
    volatile LONG references_ = 0;
};

// The public IUnknown of an aggregated object: every call goes to the outer.
#define DECLARE_STD_UNKNOWN()                                                                         \
    NTSTATUS QueryInterface(REFIID Iid, PVOID* Object) override { return OuterUnknown()->QueryInterface(Iid, Object); } \
    ULONG AddRef() override { return OuterUnknown()->AddRef(); }                                      \
    ULONG Release() override { return OuterUnknown()->Release(); }

// ---- resource lists ----------------------------------------------------------------

typedef int CM_RESOURCE_TYPE;

DEFINE_GUID(IID_IResourceList, 0x22C6AC60, 0x851B, 0x11D0, 0x9A, 0x7F, 0x00, 0xAA, 0x00, 0x38, 0xAC, 0xFE);

// The resources of a started device, translated and untranslated side by
// side (entry i of one matches entry i of the other).
struct IResourceList : IUnknown {
    virtual ULONG NumberOfEntries() = 0;
    virtual ULONG NumberOfEntriesOfType(CM_RESOURCE_TYPE Type) = 0;
    // The Index-th entry of that type, or null.
    virtual PCM_PARTIAL_RESOURCE_DESCRIPTOR FindTranslatedEntry(CM_RESOURCE_TYPE Type, ULONG Index) = 0;
    virtual PCM_PARTIAL_RESOURCE_DESCRIPTOR FindUntranslatedEntry(CM_RESOURCE_TYPE Type, ULONG Index) = 0;
    // Only a sublist has room for added entries.
    virtual NTSTATUS AddEntry(PCM_PARTIAL_RESOURCE_DESCRIPTOR Translated, PCM_PARTIAL_RESOURCE_DESCRIPTOR Untranslated) = 0;
    virtual NTSTATUS AddEntryFromParent(IResourceList* Parent, CM_RESOURCE_TYPE Type, ULONG Index) = 0;
    virtual PCM_RESOURCE_LIST TranslatedList() = 0;
    virtual PCM_RESOURCE_LIST UntranslatedList() = 0;
};
typedef IResourceList* PRESOURCELIST;

// Copies the lists (their partial descriptors, in order, as one list).
// UntranslatedResources may be null; the untranslated side is then empty.
// A null TranslatedResources makes an empty list, as for a device started
// without resources.
NTSTATUS PcNewResourceList(PRESOURCELIST* OutResourceList, PUNKNOWN OuterUnknown, POOL_TYPE PoolType,
                           PCM_RESOURCE_LIST TranslatedResources, PCM_RESOURCE_LIST UntranslatedResources);
// An empty list with room for MaximumEntries entries taken from ParentList.
NTSTATUS PcNewResourceSublist(PRESOURCELIST* OutResourceList, PUNKNOWN OuterUnknown, POOL_TYPE PoolType,
                              PRESOURCELIST ParentList, ULONG MaximumEntries);

// ---- device properties -------------------------------------------------------------

// DeviceObject is the functional device; the property is the bus device's.
NTSTATUS PcGetDeviceProperty(PVOID DeviceObject, DEVICE_REGISTRY_PROPERTY DeviceProperty, ULONG BufferLength,
                             PVOID PropertyBuffer, PULONG ResultLength);

// ---- adapter power management ------------------------------------------------------

typedef enum _SYSTEM_POWER_STATE {
    PowerSystemUnspecified = 0,
    PowerSystemWorking = 1,
    PowerSystemSleeping1 = 2,
    PowerSystemSleeping2 = 3,
    PowerSystemSleeping3 = 4,
    PowerSystemHibernate = 5,
    PowerSystemShutdown = 6,
    PowerSystemMaximum = 7
} SYSTEM_POWER_STATE;

typedef enum _DEVICE_POWER_STATE {
    PowerDeviceUnspecified = 0,
    PowerDeviceD0 = 1,
    PowerDeviceD1 = 2,
    PowerDeviceD2 = 3,
    PowerDeviceD3 = 4,
    PowerDeviceMaximum = 5
} DEVICE_POWER_STATE;

typedef union _POWER_STATE {
    SYSTEM_POWER_STATE SystemState;
    DEVICE_POWER_STATE DeviceState;
} POWER_STATE;

typedef struct _DEVICE_CAPABILITIES {
    USHORT Size;
    USHORT Version;
    ULONG DeviceD1 : 1;
    ULONG DeviceD2 : 1;
    ULONG LockSupported : 1;
    ULONG EjectSupported : 1;
    ULONG Removable : 1;
    ULONG DockDevice : 1;
    ULONG UniqueID : 1;
    ULONG SilentInstall : 1;
    ULONG RawDeviceOK : 1;
    ULONG SurpriseRemovalOK : 1;
    ULONG WakeFromD0 : 1;
    ULONG WakeFromD1 : 1;
    ULONG WakeFromD2 : 1;
    ULONG WakeFromD3 : 1;
    ULONG HardwareDisabled : 1;
    ULONG NonDynamic : 1;
    ULONG WarmEjectSupported : 1;
    ULONG NoDisplayInUI : 1;
    ULONG Reserved1 : 1;
    ULONG WakeFromInterrupt : 1;
    ULONG SecureDevice : 1;
    ULONG ChildOfVgaEnabledBridge : 1;
    ULONG DecodeIoOnBoot : 1;
    ULONG Reserved : 9;
    ULONG Address;
    ULONG UINumber;
    DEVICE_POWER_STATE DeviceState[PowerSystemMaximum];
    SYSTEM_POWER_STATE SystemWake;
    DEVICE_POWER_STATE DeviceWake;
    ULONG D1Latency;
    ULONG D2Latency;
    ULONG D3Latency;
} DEVICE_CAPABILITIES, *PDEVICE_CAPABILITIES;

DEFINE_GUID(IID_IAdapterPowerManagement, 0x793417D0, 0x35FE, 0x11D1, 0xAD, 0x08, 0x00, 0xA0, 0xC9, 0x0A, 0xB1, 0xB0);

struct IAdapterPowerManagement : IUnknown {
    virtual VOID PowerChangeState(POWER_STATE NewState) = 0;
    virtual NTSTATUS QueryPowerChangeState(POWER_STATE NewStateQuery) = 0;
    virtual NTSTATUS QueryDeviceCapabilities(PDEVICE_CAPABILITIES PowerDeviceCaps) = 0;
};
typedef IAdapterPowerManagement* PADAPTERPOWERMANAGEMENT;

// Ports, miniports and the adapter calls.
#include "portcls/ports.h"
