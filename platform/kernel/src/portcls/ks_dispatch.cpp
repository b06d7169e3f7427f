// KS file objects: creates of filters and pins, closes, and property
// requests with their buffers captured from the requester.
#include "ks_dispatch.h"

#include "ks_event.h"
#include "ks_filter.h"

namespace ntk {

namespace {

// Longest property and value a request may carry.
constexpr ULONG kMaxPropertyBytes = 64 * 1024;
constexpr ULONG kMaxValueBytes = 1024 * 1024;

// Reads the requester's bytes: its own memory for a user-mode request
// (checked, as the platform's probe and capture do), else the kernel pointer.
NTSTATUS capture(PVOID destination, const void* source, ULONG length, KPROCESSOR_MODE mode)
{
    if (length == 0)
        return STATUS_SUCCESS;
    if (!source)
        return STATUS_INVALID_PARAMETER;
    if (mode == UserMode)
        return MmCopyFromUser(destination, source, length);
    RtlCopyMemory(destination, source, length);
    return STATUS_SUCCESS;
}

NTSTATUS giveBack(PVOID destination, const void* source, ULONG length, KPROCESSOR_MODE mode)
{
    if (length == 0)
        return STATUS_SUCCESS;
    if (mode == UserMode)
        return MmCopyToUser(destination, source, length);
    RtlCopyMemory(destination, source, length);
    return STATUS_SUCCESS;
}

const ULONG kCaptureTag = PoolTag("PcKs");

}  // namespace

NTSTATUS ksCreateFilter(PUNKNOWN port, PFILE_OBJECT file)
{
    PortInfo* info = nullptr;
    if (!NT_SUCCESS(port->QueryInterface(IID_PortInfo, reinterpret_cast<PVOID*>(&info))))
        return STATUS_INVALID_DEVICE_REQUEST;
    auto* filter = new (NonPagedPoolNx, PoolTag("PcFl")) KsFilter(port, info);
    if (!filter)
        return STATUS_INSUFFICIENT_RESOURCES;
    file->FsContext = static_cast<KsObject*>(filter);
    return STATUS_SUCCESS;
}

bool ksIsPinCreate(PFILE_OBJECT file)
{
    KsObject* parent = ksObjectOf(file->RelatedFileObject);
    return parent && parent->asFilter();
}

NTSTATUS ksCreatePin(PFILE_OBJECT file)
{
    KsFilter* filter = ksObjectOf(file->RelatedFileObject)->asFilter();
    // The name: the pin object class, a backslash, then the connection.
    UNICODE_STRING name = file->FileName;
    PCWSTR chars = name.Buffer;
    ULONG length = name.Length;
    if (length >= sizeof(WCHAR) && chars[0] == u'\\') {
        ++chars;
        length -= sizeof(WCHAR);
    }
    const ULONG classChars = ULONG(WideLength(KSSTRING_Pin));
    if (length < (classChars + 1) * sizeof(WCHAR) || std::memcmp(chars, KSSTRING_Pin, classChars * sizeof(WCHAR)) != 0 ||
        chars[classChars] != u'\\')
        return STATUS_OBJECT_NAME_NOT_FOUND;
    const UCHAR* bytes = reinterpret_cast<const UCHAR*>(chars + classChars + 1);
    ULONG size = length - (classChars + 1) * sizeof(WCHAR);
    return filter->createPin(file, bytes, size);
}

VOID ksClose(PFILE_OBJECT file)
{
    KsObject* o = ksObjectOf(file);
    if (!o)
        return;
    file->FsContext = nullptr;
    o->close();
}

namespace {

// IOCTL_KS_ENABLE_EVENT: the KSEVENT (or KSE_NODE) in, the client's
// KSEVENTDATA out (read, never written). IOCTL_KS_DISABLE_EVENT: the
// record's address names the event; no input disables every event of the
// handle.
NTSTATUS ksEvent(KsObject* object, PIRP irp, PIO_STACK_LOCATION stack)
{
    const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    ULONG inLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    ULONG outLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    PVOID input = stack->Parameters.DeviceIoControl.Type3InputBuffer;
    KPROCESSOR_MODE mode = irp->RequestorMode;
    if (code == IOCTL_KS_DISABLE_EVENT) {
        if (inLength != 0 && inLength < sizeof(KSEVENTDATA))
            return STATUS_INVALID_BUFFER_SIZE;
        EventCall call{nullptr, 0, inLength ? input : nullptr, nullptr, 0, irp, stack->FileObject, mode};
        return object->disableEvent(call);
    }
    if (inLength < sizeof(KSEVENT) || inLength > kMaxPropertyBytes)
        return STATUS_INVALID_BUFFER_SIZE;
    auto* event = static_cast<KSEVENT*>(ExAllocatePool2(POOL_FLAG_NON_PAGED, inLength, kCaptureTag));
    if (!event)
        return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = capture(event, input, inLength, mode);
    KSEVENTDATA data = {};
    ULONG dataLength = outLength < sizeof data ? outLength : ULONG(sizeof data);
    if (NT_SUCCESS(status))
        status = capture(&data, irp->UserBuffer, dataLength, mode);
    if (NT_SUCCESS(status)) {
        EventCall call{event, inLength, irp->UserBuffer, dataLength ? &data : nullptr, outLength, irp,
                       stack->FileObject, mode};
        status = object->enableEvent(call);
    }
    ExFreePool(event);
    return status;
}

}  // namespace

NTSTATUS ksDeviceControl(PIRP irp, ULONG_PTR* information)
{
    *information = 0;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    KsObject* object = ksObjectOf(stack->FileObject);
    if (!object)
        return STATUS_INVALID_DEVICE_REQUEST;
    const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
    if (code == IOCTL_KS_ENABLE_EVENT || code == IOCTL_KS_DISABLE_EVENT)
        return ksEvent(object, irp, stack);
    if (code != IOCTL_KS_PROPERTY)
        return STATUS_INVALID_DEVICE_REQUEST;
    ULONG inLength = stack->Parameters.DeviceIoControl.InputBufferLength;
    ULONG outLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    if (inLength < sizeof(KSPROPERTY) || inLength > kMaxPropertyBytes || outLength > kMaxValueBytes)
        return STATUS_INVALID_BUFFER_SIZE;
    KPROCESSOR_MODE mode = irp->RequestorMode;
    // The property and the value are read into buffers of the layer, the
    // property 8-aligned as the structures that follow KSPROPERTY need.
    auto* property = static_cast<KSPROPERTY*>(ExAllocatePool2(POOL_FLAG_NON_PAGED, inLength, kCaptureTag));
    PVOID value = outLength ? ExAllocatePool2(POOL_FLAG_NON_PAGED, outLength, kCaptureTag) : nullptr;
    NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
    if (property && (value || outLength == 0)) {
        status = capture(property, stack->Parameters.DeviceIoControl.Type3InputBuffer, inLength, mode);
        if (NT_SUCCESS(status))
            status = capture(value, irp->UserBuffer, outLength, mode);
    }
    if (NT_SUCCESS(status)) {
        PropertyCall call{property, inLength, value, outLength, 0, irp, mode};
        status = object->property(call);
        // A warning (a larger buffer needed) reports its size too.
        if (NT_SUCCESS(status) || status == STATUS_BUFFER_OVERFLOW) {
            ULONG back = ULONG(call.information < outLength ? call.information : outLength);
            NTSTATUS copied = giveBack(irp->UserBuffer, value, back, mode);
            if (!NT_SUCCESS(copied))
                status = copied;
            else
                *information = call.information;
        }
    }
    if (property)
        ExFreePool(property);
    if (value)
        ExFreePool(value);
    return status;
}

}  // namespace ntk
