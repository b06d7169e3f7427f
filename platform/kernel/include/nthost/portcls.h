// The host's view of PortCls: what a started adapter device registered,
// and the seams through which a host shares a stream's buffer, registers
// and events with the program that opened the pin.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <portcls.h>

namespace nthost::portcls {

struct Subdevice {
    std::u16string name;    // "Wave1", "Topology1", ...
    PUNKNOWN port;          // the registered port's IUnknown (referenced by the registration)
    bool waveRT;            // a WaveRT port (else a topology port)
    const PCFILTER_DESCRIPTOR* description;  // the miniport's, or null
    std::vector<GUID> categories;  // the interface classes its filter registers
};

struct Connection {
    std::u16string from;
    ULONG fromPin;
    std::u16string to;
    ULONG toPin;
};

// In registration order; empty for a device PortCls does not know.
std::vector<Subdevice> subdevices(PDEVICE_OBJECT deviceObject);
std::vector<Connection> connections(PDEVICE_OBJECT deviceObject);
// Stream resources currently declared for a physical device.
size_t streamResources(PDEVICE_OBJECT physicalDeviceObject);
// Makes PcAddStreamResource fail until cleared.
void failStreamResources(bool fail);

// ---- sharing with the program that opened a pin -------------------------------

// Largest audio buffer a WaveRT stream may allocate.
constexpr size_t kMaxAudioBufferBytes = 16u << 20;

// The pages of an audio buffer: a memfd of `length` bytes (whole pages),
// mapped in the layer at systemAddress while the miniport has them mapped.
struct SharedPages {
    int fd;
    size_t length;
    PVOID systemAddress;
};

// How the requesting program sees a pin's buffer and registers. Without a
// mapper (unit tests: the program is this process) the program's address
// is the system address. The machine's mapper passes the memfd to the
// program over its connection and answers the address the program mapped
// it at; it is called on the requesting thread for the map, on any thread
// for the unmap (with the process recorded at the map).
class ClientMapper {
public:
    virtual ~ClientMapper() = default;
    virtual PVOID mapBuffer(const SharedPages& pages, ULONG offset, ULONG size, HANDLE process) = 0;
    virtual void unmapBuffer(PVOID clientAddress, const SharedPages& pages, HANDLE process) = 0;
    // A hardware register (the clock register) as the program reads it.
    virtual PVOID mapRegister(PVOID kernelAddress, ULONG width, HANDLE process) = 0;
};
void setClientMapper(ClientMapper* mapper);

// The pages behind an MDL a WaveRT port stream allocated; false for any other MDL.
bool sharedPagesOf(PMDL mdl, SharedPages* pages);

// How a subdevice's symbolic link is named in KSPROPERTY_PIN_PHYSICALCONNECTION:
// by default the subdevice name; the machine names its interface paths.
typedef std::u16string (*LinkNamer)(PDEVICE_OBJECT deviceObject, const std::u16string& subdevice);
void setLinkNamer(LinkNamer namer);

// ---- a KS client, as the platform's user-mode audio stack speaks to filters ----

// IRP_MJ_CREATE of a filter on the device's subdevice (its reference string);
// the file object, or null with the status. Close it with closeObject.
PFILE_OBJECT openFilter(PDEVICE_OBJECT device, const std::u16string& subdevice, NTSTATUS* status);
// A pin of the filter: KSPIN_CONNECT for the pin id (standard interface and
// medium, no pin-to handle) followed by the format (FormatSize bytes).
PFILE_OBJECT createPin(PDEVICE_OBJECT device, PFILE_OBJECT filter, ULONG pinId, const KSDATAFORMAT* format,
                       NTSTATUS* status);
// The same with a connection and trailing bytes given whole (malformed requests).
PFILE_OBJECT createPinRaw(PDEVICE_OBJECT device, PFILE_OBJECT filter, const void* connection, size_t size,
                          NTSTATUS* status);
// IRP_MJ_CLEANUP and IRP_MJ_CLOSE, then the file object is freed.
void closeObject(PDEVICE_OBJECT device, PFILE_OBJECT file);
// IOCTL_KS_PROPERTY with the property and value buffers of the caller (a
// user-mode request: the layer copies them in and out). `returned` gets
// the Information of the request.
NTSTATUS property(PDEVICE_OBJECT device, PFILE_OBJECT file, const void* property, ULONG propertyLength, void* value,
                  ULONG valueLength, ULONG* returned = nullptr);
// IOCTL_KS_ENABLE_EVENT with the event (a KSEVENT or KSE_NODE) and the
// caller's KSEVENTDATA, which names the event until it is disabled.
NTSTATUS enableEvent(PDEVICE_OBJECT device, PFILE_OBJECT file, const void* event, ULONG eventLength,
                     KSEVENTDATA* data, ULONG dataLength = sizeof(KSEVENTDATA));
// IOCTL_KS_DISABLE_EVENT of the event enabled with `data`; null: every
// event of the handle.
NTSTATUS disableEvent(PDEVICE_OBJECT device, PFILE_OBJECT file, KSEVENTDATA* data,
                      ULONG dataLength = sizeof(KSEVENTDATA));

}  // namespace nthost::portcls
