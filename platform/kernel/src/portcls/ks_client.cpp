// A KS client for hosts and tests: filter and pin handles as file objects,
// and property requests as the platform's user-mode audio stack sends them.
#include <cstring>
#include <string>

#include "nthost/io.h"
#include "nthost/portcls.h"

namespace nthost::portcls {

namespace {

// A file object with the storage of its name.
struct ClientFile {
    FILE_OBJECT file;  // first: the PFILE_OBJECT handed out is this record's
    std::u16string name;
};

// Sends the create synchronously and returns the new file object, or null with the failure in
// `status`. The caller owns the result until closeObject frees it.
PFILE_OBJECT create(PDEVICE_OBJECT device, std::u16string name, PFILE_OBJECT related, NTSTATUS* status)
{
    auto* f = new ClientFile{};
    f->file.Type = 5;
    f->file.Size = sizeof(FILE_OBJECT);
    f->file.DeviceObject = device;
    f->file.RelatedFileObject = related;
    f->name = std::move(name);
    // Taken only after the name has moved into the record: a short string keeps its characters
    // inside the string object itself, so a pointer taken earlier would dangle.
    f->file.FileName.Buffer = f->name.data();
    // Length counts bytes, not characters: the five units of `\Wave` give 10.
    f->file.FileName.Length = USHORT(f->name.size() * sizeof(char16_t));
    f->file.FileName.MaximumLength = f->file.FileName.Length;
    IO_STACK_LOCATION s{};
    s.MajorFunction = IRP_MJ_CREATE;
    s.FileObject = &f->file;
    *status = nthost::io::sendSync(device, s).Status;
    // A failed create leaves nothing open, so the record is freed without a cleanup or close
    // request.
    if (!NT_SUCCESS(*status)) {
        delete f;
        return nullptr;
    }
    return &f->file;
}

}  // namespace

PFILE_OBJECT openFilter(PDEVICE_OBJECT device, const std::u16string& subdevice, NTSTATUS* status)
{
    return create(device, u"\\" + subdevice, nullptr, status);
}

// Sends the connection bytes exactly as given, with no check here, so that malformed ones can be
// sent too.
PFILE_OBJECT createPinRaw(PDEVICE_OBJECT device, PFILE_OBJECT filter, const void* connection, size_t size,
                          NTSTATUS* status)
{
    // The bytes ride in the name as UTF-16 units, padded to an even length.
    std::u16string name = std::u16string(KSSTRING_Pin) + u"\\";
    // Five bytes need three units; the sixth byte stays zero and the receiver counts it in the
    // size.
    std::u16string tail((size + 1) / 2, u'\0');
    std::memcpy(tail.data(), connection, size);
    return create(device, name + tail, filter, status);
}

PFILE_OBJECT createPin(PDEVICE_OBJECT device, PFILE_OBJECT filter, ULONG pinId, const KSDATAFORMAT* format,
                       NTSTATUS* status)
{
    std::string bytes(sizeof(KSPIN_CONNECT) + format->FormatSize, '\0');
    // Zeroed so that PinToHandle is null; KsFilter::createPin refuses a connection to another pin.
    KSPIN_CONNECT c{};
    c.Interface.Set = KSINTERFACESETID_Standard;
    c.Interface.Id = KSINTERFACE_STANDARD_LOOPED_STREAMING;
    c.Medium.Set = KSMEDIUMSETID_Standard;
    c.Medium.Id = KSMEDIUM_TYPE_ANYINSTANCE;
    c.PinId = pinId;
    c.Priority = {KSPRIORITY_NORMAL, 1};
    std::memcpy(bytes.data(), &c, sizeof c);
    // The format follows the connection with no gap, and FormatSize bytes are read from it, so the
    // caller's block must really be that long.
    std::memcpy(bytes.data() + sizeof c, format, format->FormatSize);
    return createPinRaw(device, filter, bytes.data(), bytes.size(), status);
}

// Cleanup goes before close, as when a last handle is closed. The file object is gone on return.
void closeObject(PDEVICE_OBJECT device, PFILE_OBJECT file)
{
    IO_STACK_LOCATION s{};
    s.FileObject = file;
    s.MajorFunction = IRP_MJ_CLEANUP;
    nthost::io::sendSync(device, s);
    s.MajorFunction = IRP_MJ_CLOSE;
    nthost::io::sendSync(device, s);
    // Valid only for a file object made by create, whose record starts at the same address.
    delete reinterpret_cast<ClientFile*>(file);
}

namespace {

NTSTATUS neither(PDEVICE_OBJECT device, PFILE_OBJECT file, ULONG code, void* input, ULONG inLength, void* output,
                 ULONG outLength, ULONG* returned = nullptr)
{
    IO_STACK_LOCATION s{};
    s.MajorFunction = IRP_MJ_DEVICE_CONTROL;
    s.FileObject = file;
    s.Parameters.DeviceIoControl.IoControlCode = code;
    s.Parameters.DeviceIoControl.InputBufferLength = inLength;
    s.Parameters.DeviceIoControl.OutputBufferLength = outLength;
    s.Parameters.DeviceIoControl.Type3InputBuffer = input;
    IO_STATUS_BLOCK io = nthost::io::sendSync(device, s, nullptr, output);
    // Set whatever the status, so that a size query ending in STATUS_BUFFER_OVERFLOW still yields
    // the size.
    if (returned)
        *returned = ULONG(io.Information);
    return io.Status;
}

}  // namespace

NTSTATUS property(PDEVICE_OBJECT device, PFILE_OBJECT file, const void* property, ULONG propertyLength, void* value,
                  ULONG valueLength, ULONG* returned)
{
    return neither(device, file, IOCTL_KS_PROPERTY, const_cast<void*>(property), propertyLength, value, valueLength,
                   returned);
}

// The record's address identifies the event later: disableEvent must be given the same `data`
// pointer.
NTSTATUS enableEvent(PDEVICE_OBJECT device, PFILE_OBJECT file, const void* event, ULONG eventLength,
                     KSEVENTDATA* data, ULONG dataLength)
{
    return neither(device, file, IOCTL_KS_ENABLE_EVENT, const_cast<void*>(event), eventLength, data, dataLength);
}

// Null `data` sends a zero length, which disables every event of the handle.
NTSTATUS disableEvent(PDEVICE_OBJECT device, PFILE_OBJECT file, KSEVENTDATA* data, ULONG dataLength)
{
    return neither(device, file, IOCTL_KS_DISABLE_EVENT, data, data ? dataLength : 0, nullptr, 0);
}

}  // namespace nthost::portcls
