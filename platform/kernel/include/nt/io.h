// The I/O manager's objects and calls as drivers use them: driver and device
// objects, IRPs and their stack locations, MDLs, resource lists, the PCI bus
// interface, device properties, shutdown notification, the error log and the
// operating-system version checks.
#pragma once

#include "nt/dpc.h"
#include "nt/pool.h"
#include "nt/string.h"
#include "nt/sync.h"

// Carries a request from its sender down a stack of devices and back up again. An IRP owns an
// array of stack locations, one for each driver it passes. A sender fills the next location,
// IofCallDriver makes it current and enters the MajorFunction routine of the target device's
// driver, and IofCompleteRequest walks back up through the completion routines. The same dispatch
// path brings a driver its resource lists at start and the bus interface it queries. The call that
// ends a request comes last, because the IRP may be freed by then.
struct _IRP;
struct _DEVICE_OBJECT;
struct _DRIVER_OBJECT;
struct _IO_STACK_LOCATION;

// Status and Pointer share storage, so only the one written last can be read. For transfers,
// Information carries the byte count.
typedef struct _IO_STATUS_BLOCK {
    union {
        NTSTATUS Status;
        PVOID Pointer;
    };
    ULONG_PTR Information;
} IO_STATUS_BLOCK, *PIO_STATUS_BLOCK;

// ---- major and minor functions -------------------------------------------
#define IRP_MJ_CREATE 0x00
#define IRP_MJ_CLOSE 0x02
#define IRP_MJ_READ 0x03
#define IRP_MJ_WRITE 0x04
#define IRP_MJ_DEVICE_CONTROL 0x0e
#define IRP_MJ_INTERNAL_DEVICE_CONTROL 0x0f
#define IRP_MJ_SHUTDOWN 0x10
#define IRP_MJ_CLEANUP 0x12
#define IRP_MJ_POWER 0x16
#define IRP_MJ_SYSTEM_CONTROL 0x17
#define IRP_MJ_PNP 0x1b
// This is the highest code and not a count, so a table indexed by major code needs one more entry:
// 0x1b + 1 = 28.
#define IRP_MJ_MAXIMUM_FUNCTION 0x1b

#define IRP_MN_START_DEVICE 0x00
#define IRP_MN_QUERY_REMOVE_DEVICE 0x01
#define IRP_MN_REMOVE_DEVICE 0x02
#define IRP_MN_CANCEL_REMOVE_DEVICE 0x03
#define IRP_MN_STOP_DEVICE 0x04
#define IRP_MN_QUERY_STOP_DEVICE 0x05
#define IRP_MN_CANCEL_STOP_DEVICE 0x06
#define IRP_MN_QUERY_INTERFACE 0x08
#define IRP_MN_SURPRISE_REMOVAL 0x17

// ---- device-control codes ---------------------------------------------------
#define FILE_DEVICE_UNKNOWN 0x00000022
#define FILE_DEVICE_KS 0x0000002f
// The method is the low two bits of a control code. With METHOD_BUFFERED, input and output share
// SystemBuffer, so a driver must finish reading its input before it writes output. The direct
// methods describe the output buffer by MdlAddress, and METHOD_NEITHER passes the requester's own
// pointers.
#define METHOD_BUFFERED 0
#define METHOD_IN_DIRECT 1
#define METHOD_OUT_DIRECT 2
#define METHOD_NEITHER 3
#define FILE_ANY_ACCESS 0
#define FILE_READ_ACCESS 0x0001
#define FILE_WRITE_ACCESS 0x0002
// Packs the method in bits 0-1, the function in bits 2-13, the access in bits 14-15 and the device
// type from bit 16. Nothing is masked, so a function above 0xFFF would spill into the access bits.
// Device type 0x22 with function 0x800, buffered and any access, gives 0x220000 | 0x2000 =
// 0x222000.
#define CTL_CODE(DeviceType, Function, Method, Access) \
    (((DeviceType) << 16) | ((Access) << 14) | ((Function) << 2) | (Method))
#define METHOD_FROM_CTL_CODE(c) ((ULONG)((c) & 3))

#define IO_NO_INCREMENT 0
// This flag and DO_DIRECT_IO choose how read and write buffers reach the driver. Device-control
// requests ignore them and follow the method in their control code.
#define DO_BUFFERED_IO 0x00000004
#define DO_DIRECT_IO 0x00000010
#define DO_DEVICE_INITIALIZING 0x00000080
#define DO_POWER_PAGABLE 0x00002000
#define FILE_DEVICE_SECURE_OPEN 0x00000100

// ---- objects -----------------------------------------------------------------
typedef NTSTATUS DRIVER_DISPATCH(struct _DEVICE_OBJECT* DeviceObject, struct _IRP* Irp);
// The name without P is a function type, the one with P a pointer to it. Declaring a routine with
// the function type lets the compiler check its signature.
typedef DRIVER_DISPATCH* PDRIVER_DISPATCH;
typedef NTSTATUS DRIVER_ADD_DEVICE(struct _DRIVER_OBJECT* DriverObject, struct _DEVICE_OBJECT* PhysicalDeviceObject);
typedef DRIVER_ADD_DEVICE* PDRIVER_ADD_DEVICE;
typedef VOID DRIVER_UNLOAD(struct _DRIVER_OBJECT* DriverObject);
typedef DRIVER_UNLOAD* PDRIVER_UNLOAD;
typedef NTSTATUS DRIVER_INITIALIZE(struct _DRIVER_OBJECT* DriverObject, PUNICODE_STRING RegistryPath);
typedef DRIVER_INITIALIZE* PDRIVER_INITIALIZE;

typedef struct _DRIVER_EXTENSION {
    struct _DRIVER_OBJECT* DriverObject;
    PDRIVER_ADD_DEVICE AddDevice;
    ULONG Count;
    UNICODE_STRING ServiceKeyName;
} DRIVER_EXTENSION, *PDRIVER_EXTENSION;

typedef struct _DRIVER_OBJECT {
    SHORT Type;
    SHORT Size;
    struct _DEVICE_OBJECT* DeviceObject;  // list of the driver's devices
    ULONG Flags;
    PVOID DriverStart;
    ULONG DriverSize;
    PVOID DriverSection;
    PDRIVER_EXTENSION DriverExtension;
    UNICODE_STRING DriverName;
    PDRIVER_INITIALIZE DriverInit;
    PDRIVER_UNLOAD DriverUnload;
    // Indexed directly by major code, so unused codes such as 0x01 have a slot too.
    PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
} DRIVER_OBJECT, *PDRIVER_OBJECT;

typedef ULONG DEVICE_TYPE;

struct NtPhysicalDevice;  // the layer's record of a bus device (nthost/device.h)

// A device sits on two unrelated chains: NextDevice links the devices of one driver, while
// AttachedDevice and LowerDevice link the devices of different drivers stacked for one piece of
// hardware.
typedef struct _DEVICE_OBJECT {
    SHORT Type;
    USHORT Size;
    LONG ReferenceCount;
    struct _DRIVER_OBJECT* DriverObject;
    struct _DEVICE_OBJECT* NextDevice;     // next device of the same driver
    struct _DEVICE_OBJECT* AttachedDevice; // the device stacked above this one
    struct _IRP* CurrentIrp;
    ULONG Flags;
    ULONG Characteristics;
    PVOID DeviceExtension;
    DEVICE_TYPE DeviceType;
    // The number of stack locations an IRP needs when it is sent to this device, counting this
    // device and those below it.
    CHAR StackSize;
    ULONG AlignmentRequirement;
    // Layer fields: the device below in the stack and, on a bus device, its
    // hardware record.
    struct _DEVICE_OBJECT* LowerDevice;
    NtPhysicalDevice* Physical;
} DEVICE_OBJECT, *PDEVICE_OBJECT;

typedef struct _FILE_OBJECT {
    SHORT Type;
    SHORT Size;
    PDEVICE_OBJECT DeviceObject;
    PVOID FsContext;
    PVOID FsContext2;
    UNICODE_STRING FileName;
    struct _FILE_OBJECT* RelatedFileObject;
} FILE_OBJECT, *PFILE_OBJECT;

typedef struct _MDL {
    struct _MDL* Next;
    SHORT Size;
    SHORT MdlFlags;
    PVOID MappedSystemVa;
    PVOID StartVa;
    ULONG ByteCount;
    ULONG ByteOffset;
} MDL, *PMDL;

PMDL IoAllocateMdl(PVOID VirtualAddress, ULONG Length, BOOLEAN SecondaryBuffer, BOOLEAN ChargeQuota, struct _IRP* Irp);
VOID IoFreeMdl(PMDL Mdl);
VOID MmBuildMdlForNonPagedPool(PMDL Mdl);
#define MmGetMdlByteCount(m) ((m)->ByteCount)
// Only reads the field: nothing is mapped here and the priority p is dropped without being
// evaluated. The MDL must therefore already hold its system address.
#define MmGetSystemAddressForMdlSafe(m, p) ((m)->MappedSystemVa)
// Cache flushes are recorded (nthost/dma.h) so that tests can check them.
VOID KeFlushIoBuffers(PMDL Mdl, BOOLEAN ReadOperation, BOOLEAN DmaOperation);

// ---- resource lists ------------------------------------------------------------
typedef enum _INTERFACE_TYPE {
    InterfaceTypeUndefined = -1,
    Internal = 0,
    Isa = 1,
    PCIBus = 5,
} INTERFACE_TYPE;

#define CmResourceTypeNull 0
#define CmResourceTypePort 1
#define CmResourceTypeInterrupt 2
#define CmResourceTypeMemory 3
#define CmResourceTypeDma 4
#define CmResourceTypeDeviceSpecific 5
#define CmResourceTypeBusNumber 6
#define CmResourceTypeMemoryLarge 7

#define CmResourceShareDeviceExclusive 1
#define CmResourceShareShared 3

// Level-sensitive is the absence of the latched bit. Test CM_RESOURCE_INTERRUPT_LATCHED instead,
// since masking with 0 always gives 0.
#define CM_RESOURCE_INTERRUPT_LEVEL_SENSITIVE 0x0000
#define CM_RESOURCE_INTERRUPT_LATCHED 0x0001
// A flag that combines with the latched bit, 0x0003 for both. When it is set, the descriptor is
// read through u.MessageInterrupt, not u.Interrupt.
#define CM_RESOURCE_INTERRUPT_MESSAGE 0x0002
#define CM_RESOURCE_MEMORY_READ_WRITE 0x0000

#pragma pack(push, 4)
// The 4-byte packing puts the union at offset 4 even though it holds 64-bit members. With an
// 8-byte KAFFINITY the union takes 16 bytes and the descriptor 20; default packing would move the
// fields and change the stride of the list.
typedef struct _CM_PARTIAL_RESOURCE_DESCRIPTOR {
    UCHAR Type;
    UCHAR ShareDisposition;
    USHORT Flags;
    union {
        struct {
            PHYSICAL_ADDRESS Start;
            ULONG Length;
        } Generic, Memory, Port;
        struct {
            USHORT Level;
            USHORT Group;
            ULONG Vector;
            KAFFINITY Affinity;
        } Interrupt;
        struct {
            // Raw and Translated overlay each other: Raw.MessageCount occupies the bytes of
            // Translated.Group. Read Raw from the raw resource list and Translated from the
            // translated one.
            union {
                struct {
                    USHORT Group;
                    USHORT MessageCount;
                    ULONG Vector;
                    KAFFINITY Affinity;
                } Raw;
                struct {
                    USHORT Level;
                    USHORT Group;
                    ULONG Vector;
                    KAFFINITY Affinity;
                } Translated;
            };
        } MessageInterrupt;
        struct {
            ULONG Data[3];
        } DeviceSpecificData;
    } u;
} CM_PARTIAL_RESOURCE_DESCRIPTOR, *PCM_PARTIAL_RESOURCE_DESCRIPTOR;
#pragma pack(pop)

// Variable length: Count descriptors follow in place, although the array is declared with one.
// With 20-byte descriptors, a list of three takes 8 + 3 * 20 = 68 bytes.
typedef struct _CM_PARTIAL_RESOURCE_LIST {
    USHORT Version;
    USHORT Revision;
    ULONG Count;
    CM_PARTIAL_RESOURCE_DESCRIPTOR PartialDescriptors[1];
} CM_PARTIAL_RESOURCE_LIST, *PCM_PARTIAL_RESOURCE_LIST;

typedef struct _CM_FULL_RESOURCE_DESCRIPTOR {
    INTERFACE_TYPE InterfaceType;
    ULONG BusNumber;
    CM_PARTIAL_RESOURCE_LIST PartialResourceList;
} CM_FULL_RESOURCE_DESCRIPTOR, *PCM_FULL_RESOURCE_DESCRIPTOR;

// Each full descriptor has its own length, so List[1] is at the right address only if the first
// one holds exactly one partial descriptor. Otherwise step past the last partial descriptor of the
// one before.
typedef struct _CM_RESOURCE_LIST {
    ULONG Count;
    CM_FULL_RESOURCE_DESCRIPTOR List[1];
} CM_RESOURCE_LIST, *PCM_RESOURCE_LIST;

// ---- IRPs -------------------------------------------------------------------------
typedef NTSTATUS IO_COMPLETION_ROUTINE(PDEVICE_OBJECT DeviceObject, struct _IRP* Irp, PVOID Context);
// Returning STATUS_MORE_PROCESSING_REQUIRED stops the completion at this driver, which then owns
// the IRP again and must complete or free it.
typedef IO_COMPLETION_ROUTINE* PIO_COMPLETION_ROUTINE;

typedef enum _DEVICE_RELATION_TYPE { BusRelations, EjectionRelations, PowerRelations, RemovalRelations } DEVICE_RELATION_TYPE;

// The common head of queried interfaces. BUS_INTERFACE_STANDARD begins with the same five fields
// in the same order, which lets a query pass its address as a PINTERFACE.
typedef struct _INTERFACE {
    USHORT Size;
    USHORT Version;
    PVOID Context;
    VOID (*InterfaceReference)(PVOID Context);
    VOID (*InterfaceDereference)(PVOID Context);
} INTERFACE, *PINTERFACE;

// These bits live in a stack location's Control field. The three SL_INVOKE bits choose the
// outcomes for which the completion routine runs; all of them together are 0xE0.
#define SL_PENDING_RETURNED 0x01
#define SL_INVOKE_ON_CANCEL 0x20
#define SL_INVOKE_ON_SUCCESS 0x40
#define SL_INVOKE_ON_ERROR 0x80

typedef struct _IO_STACK_LOCATION {
    UCHAR MajorFunction;
    UCHAR MinorFunction;
    UCHAR Flags;
    UCHAR Control;
    // MajorFunction, and for PnP requests also MinorFunction, decides which member is valid. The
    // members overlap, so reading another one yields unrelated bytes.
    union {
        struct {
            ULONG OutputBufferLength;
            ULONG InputBufferLength;
            ULONG IoControlCode;
            // Used with METHOD_NEITHER only. It is an address in the requester's space, meaningful
            // only while running in that process.
            PVOID Type3InputBuffer;
        } DeviceIoControl;
        struct {
            const GUID* InterfaceType;
            USHORT Size;
            USHORT Version;
            PINTERFACE Interface;
            PVOID InterfaceSpecificData;
        } QueryInterface;
        struct {
            // The raw list gives resources as the bus sees them, the translated list as the
            // processor does. Entries correspond by position, and mapping registers or connecting
            // interrupts takes the translated ones.
            PCM_RESOURCE_LIST AllocatedResources;
            PCM_RESOURCE_LIST AllocatedResourcesTranslated;
        } StartDevice;
        struct {
            ULONG Length;
            ULONG Key;
            LARGE_INTEGER ByteOffset;
        } Read, Write;
        struct {
            PVOID Argument1;
            PVOID Argument2;
            PVOID Argument3;
            PVOID Argument4;
        } Others;
    } Parameters;
    PDEVICE_OBJECT DeviceObject;
    PFILE_OBJECT FileObject;
    PIO_COMPLETION_ROUTINE CompletionRoutine;
    PVOID Context;
} IO_STACK_LOCATION, *PIO_STACK_LOCATION;

typedef struct _IRP {
    SHORT Type;
    USHORT Size;
    PMDL MdlAddress;
    ULONG Flags;
    union {
        struct _IRP* MasterIrp;
        PVOID SystemBuffer;
    } AssociatedIrp;
    IO_STATUS_BLOCK IoStatus;
    KPROCESSOR_MODE RequestorMode;
    // Tells a completion routine that a lower driver marked the IRP pending. A routine that lets
    // completion continue must then call IoMarkIrpPending, to pass the mark on to its own
    // location.
    BOOLEAN PendingReturned;
    CHAR StackCount;
    CHAR CurrentLocation;  // 1-based index of the current stack location
    BOOLEAN Cancel;
    PIO_STATUS_BLOCK UserIosb;
    PKEVENT UserEvent;
    PVOID UserBuffer;
    union {
        struct {
            PIO_STACK_LOCATION CurrentStackLocation;
        } Overlay;
    } Tail;
    // Layer field: the IRP was built by IoBuildSynchronousFsdRequest or
    // IoBuildDeviceIoControlRequest and is freed when it completes.
    BOOLEAN FreeOnCompletion;
    // Must stay the last field, because the further locations are allocated directly behind it.
    IO_STACK_LOCATION Stack[1];  // StackCount entries
} IRP, *PIRP;

PIRP IoAllocateIrp(CHAR StackSize, BOOLEAN ChargeQuota);
VOID IoFreeIrp(PIRP Irp);
// Prepares an IRP for another send by the driver that allocated it with IoAllocateIrp. It is not
// for IRPs from the IoBuild calls, which are freed on completion.
VOID IoReuseIrp(PIRP Irp, NTSTATUS Status);

inline PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP Irp) { return Irp->Tail.Overlay.CurrentStackLocation; }
// Locations are used from the end of the array downwards: with StackCount 3 the first driver gets
// Stack[2] and the last Stack[0]. No bound is checked, so the driver at Stack[0] has no next
// location and must not ask for one.
inline PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP Irp) { return Irp->Tail.Overlay.CurrentStackLocation - 1; }
// Steps the current location back up by one, so that the next IofCallDriver hands the lower driver
// this same location. Do not set a completion routine afterwards: it would overwrite the one of
// the driver above.
VOID IoSkipCurrentIrpStackLocation(PIRP Irp);
// Copies the parameters but not the completion routine. Call it before IoSetCompletionRoutine,
// which writes into the same next location.
VOID IoCopyCurrentIrpStackLocationToNext(PIRP Irp);
VOID IoSetCompletionRoutine(PIRP Irp, PIO_COMPLETION_ROUTINE CompletionRoutine, PVOID Context,
                            BOOLEAN InvokeOnSuccess, BOOLEAN InvokeOnError, BOOLEAN InvokeOnCancel);
// Call this before the IRP is queued or handed to anything that may complete it, and return
// STATUS_PENDING from the dispatch routine. Marking later could touch an IRP that is already gone.
inline VOID IoMarkIrpPending(PIRP Irp) { IoGetCurrentIrpStackLocation(Irp)->Control |= SL_PENDING_RETURNED; }

NTSTATUS IofCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp);
// Set IoStatus first. The caller gives up the IRP here and must not touch it afterwards.
VOID IofCompleteRequest(PIRP Irp, CHAR PriorityBoost);
#define IoCallDriver IofCallDriver
#define IoCompleteRequest IofCompleteRequest

// The IRP is freed when it completes, so the sender never frees it. Event and IoStatusBlock must
// stay valid until then: when the call returns STATUS_PENDING, wait on the event before leaving
// the frame that holds them.
PIRP IoBuildSynchronousFsdRequest(ULONG MajorFunction, PDEVICE_OBJECT DeviceObject, PVOID Buffer, ULONG Length,
                                  PLARGE_INTEGER StartingOffset, PKEVENT Event, PIO_STATUS_BLOCK IoStatusBlock);
// InternalDeviceIoControl selects IRP_MJ_INTERNAL_DEVICE_CONTROL instead of IRP_MJ_DEVICE_CONTROL.
// The lifetime rules of IoBuildSynchronousFsdRequest hold here too.
PIRP IoBuildDeviceIoControlRequest(ULONG IoControlCode, PDEVICE_OBJECT DeviceObject, PVOID InputBuffer,
                                   ULONG InputBufferLength, PVOID OutputBuffer, ULONG OutputBufferLength,
                                   BOOLEAN InternalDeviceIoControl, PKEVENT Event, PIO_STATUS_BLOCK IoStatusBlock);

// ---- devices --------------------------------------------------------------------
NTSTATUS IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize, PUNICODE_STRING DeviceName,
                        DEVICE_TYPE DeviceType, ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                        PDEVICE_OBJECT* DeviceObject);
VOID IoDeleteDevice(PDEVICE_OBJECT DeviceObject);
// Places SourceDevice on top of the whole stack that TargetDevice belongs to and returns the
// device that was on top before, which may not be TargetDevice. Forward IRPs to the returned
// device; null means the attach failed.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT SourceDevice, PDEVICE_OBJECT TargetDevice);
// Takes the lower device that the attach returned, not the caller's own. Detach before deleting
// the upper device.
VOID IoDetachDevice(PDEVICE_OBJECT TargetDevice);
// Returns the top of the stack with a reference added, which the caller gives back through
// ObDereferenceObject.
PDEVICE_OBJECT IoGetAttachedDeviceReference(PDEVICE_OBJECT DeviceObject);
VOID ObDereferenceObject(PVOID Object);
VOID ObReferenceObject(PVOID Object);

typedef enum _DEVICE_REGISTRY_PROPERTY {
    DevicePropertyDeviceDescription = 0,
    DevicePropertyHardwareID = 1,
    DevicePropertyDriverKeyName = 10,
    DevicePropertyBusTypeGuid = 13,
    DevicePropertyLegacyBusType = 14,
    DevicePropertyBusNumber = 15,
    // Device 3, function 1 reads as 0x00030001.
    DevicePropertyAddress = 17,
    DevicePropertyUINumber = 18,
} DEVICE_REGISTRY_PROPERTY;

// Answers DevicePropertyBusNumber, DevicePropertyAddress (device << 16 |
// function) and DevicePropertyUINumber (the slot) of a bus device, as ULONGs.
NTSTATUS IoGetDeviceProperty(PDEVICE_OBJECT DeviceObject, DEVICE_REGISTRY_PROPERTY DeviceProperty,
                             ULONG BufferLength, PVOID PropertyBuffer, PULONG ResultLength);

NTSTATUS IoRegisterShutdownNotification(PDEVICE_OBJECT DeviceObject);
VOID IoUnregisterShutdownNotification(PDEVICE_OBJECT DeviceObject);

// ---- PCI bus interface ----------------------------------------------------------------
DEFINE_GUID(GUID_BUS_INTERFACE_STANDARD, 0x496B8280, 0x6F25, 0x11D0, 0xBE, 0xAF, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F);

#define PCI_WHICH_SPACE_CONFIG 0x0
#define PCI_WHICH_SPACE_ROM 0x52696350

struct _DMA_ADAPTER;
struct _DEVICE_DESCRIPTION;

// Returns the number of bytes transferred, not a status. Compare it with Length to detect a failed
// or short access.
typedef ULONG GET_SET_DEVICE_DATA(PVOID Context, ULONG DataType, PVOID Buffer, ULONG Offset, ULONG Length);
typedef GET_SET_DEVICE_DATA* PGET_SET_DEVICE_DATA;
typedef BOOLEAN TRANSLATE_BUS_ADDRESS(PVOID Context, PHYSICAL_ADDRESS BusAddress, ULONG Length, PULONG AddressSpace,
                                      PPHYSICAL_ADDRESS TranslatedAddress);
typedef struct _DMA_ADAPTER* GET_DMA_ADAPTER(PVOID Context, struct _DEVICE_DESCRIPTION* DeviceDescriptor,
                                             PULONG NumberOfMapRegisters);

typedef struct _BUS_INTERFACE_STANDARD {
    USHORT Size;
    USHORT Version;
    PVOID Context;
    VOID (*InterfaceReference)(PVOID Context);
    VOID (*InterfaceDereference)(PVOID Context);
    TRANSLATE_BUS_ADDRESS* TranslateBusAddress;
    GET_DMA_ADAPTER* GetDmaAdapter;
    PGET_SET_DEVICE_DATA SetBusData;
    PGET_SET_DEVICE_DATA GetBusData;
} BUS_INTERFACE_STANDARD, *PBUS_INTERFACE_STANDARD;

// PCI configuration space header (type 0), the fields drivers read.
typedef struct _PCI_COMMON_HEADER {
    // Reads as 0xFFFF when no device answers.
    USHORT VendorID;
    USHORT DeviceID;
    USHORT Command;
    USHORT Status;
    UCHAR RevisionID;
    UCHAR ProgIf;
    UCHAR SubClass;
    UCHAR BaseClass;
    UCHAR CacheLineSize;
    UCHAR LatencyTimer;
    // Bit 7 marks a multifunction device and the low seven bits give the layout, so mask with 0x7F
    // before comparing. The type0 part applies only when the result is 0.
    UCHAR HeaderType;
    UCHAR BIST;
    struct {
        // The low bits are flags, not address. 0xF0000004 is a 64-bit memory range at 0xF0000000
        // whose upper half is in the next entry, so the entries cannot be taken as six separate
        // ranges.
        ULONG BaseAddresses[6];
        ULONG CIS;
        USHORT SubVendorID;
        USHORT SubSystemID;
        ULONG ROMBaseAddress;
        UCHAR CapabilitiesPtr;
        UCHAR Reserved1[3];
        ULONG Reserved2;
        UCHAR InterruptLine;
        UCHAR InterruptPin;
        UCHAR MinimumGrant;
        UCHAR MaximumLatency;
    } type0;
} PCI_COMMON_HEADER, *PPCI_COMMON_HEADER;
#define PCI_COMMON_HDR_LENGTH 64
// 16 common bytes plus 48 of type0. The structure is overlaid on raw configuration bytes, so any
// padding would shift the fields behind it.
static_assert(sizeof(PCI_COMMON_HEADER) == PCI_COMMON_HDR_LENGTH, "PCI header layout");

// ---- system error log ------------------------------------------------------------------
typedef struct _IO_ERROR_LOG_PACKET {
    UCHAR MajorFunctionCode;
    UCHAR RetryCount;
    USHORT DumpDataSize;
    USHORT NumberOfStrings;
    // Counted in bytes from the start of the packet. Strings go behind the dump data.
    USHORT StringOffset;
    USHORT EventCategory;
    NTSTATUS ErrorCode;
    ULONG UniqueErrorValue;
    NTSTATUS FinalStatus;
    ULONG SequenceNumber;
    ULONG IoControlCode;
    LARGE_INTEGER DeviceOffset;
    ULONG DumpData[1];
} IO_ERROR_LOG_PACKET, *PIO_ERROR_LOG_PACKET;
// DumpData starts at offset 40; the remaining 8 bytes are its first ULONG and 4 bytes of tail
// padding. Work out the room for extra data from the offset, not from sizeof.
static_assert(sizeof(IO_ERROR_LOG_PACKET) == 48, "error log packet layout");
// EntrySize is a UCHAR, so check a computed size against this limit before the call: 300 would be
// cut to 44.
#define ERROR_LOG_MAXIMUM_SIZE 240

// EntrySize must be at least sizeof(IO_ERROR_LOG_PACKET); the entry is zeroed.
PVOID IoAllocateErrorLogEntry(PVOID IoObject, UCHAR EntrySize);
// Keeps a copy of the entry (nthost/io.h) and frees it.
VOID IoWriteErrorLogEntry(PVOID ElEntry);
// For an entry that will not be written. IoWriteErrorLogEntry already frees its entry, so each
// entry goes to just one of the two.
VOID IoFreeErrorLogEntry(PVOID ElEntry);

// ---- operating-system version ------------------------------------------------------------
#define NTDDI_WINXP 0x05010000
#define NTDDI_WS03 0x05020000
#define NTDDI_VISTA 0x06000000
#define NTDDI_WIN7 0x06010000
#define NTDDI_WIN8 0x06020000
#define NTDDI_WINBLUE 0x06030000
#define NTDDI_WIN10 0x0A000000
#define NTDDI_WIN10_RS1 0x0A000002
#define NTDDI_WIN10_VB 0x0A000008

BOOLEAN RtlIsNtDdiVersionAvailable(ULONG Version);
// WDM versions: 1.20 XP, 1.30 Server 2003, 6.00 Vista, 6.01 Windows 7,
// 6.02 Windows 8, 6.03 Windows 8.1, 0x10.00 Windows 10.
BOOLEAN IoIsWdmVersionAvailable(UCHAR MajorVersion, UCHAR MinorVersion);
