// Device handles: CreateFileA opens a published interface path on the
// machine (a filter, for a subdevice's interface), KsCreatePin a pin of a
// filter; the HANDLE names the machine-side handle of this process.
#include <cstring>

#include "event_sharing.h"
#include "events.h"
#include "handle_table.h"
#include "ks.h"
#include "link.h"
#include "windows.h"

namespace {

using machinelink::Type;
using win32::DeviceHandle;
using win32::HandleUse;

// A new handle for the machine's CreateReply; INVALID_HANDLE_VALUE with the
// last error set, `noMachine` when no machine answered.
HANDLE handleFromReply(const std::optional<win32::Reply>& reply, DWORD noMachine)
{
    if (!reply || reply->type != Type::CreateReply) {
        SetLastError(noMachine);
        return INVALID_HANDLE_VALUE;
    }
    machinelink::Reader r(reply->payload);
    LONG status = LONG(r.u32());
    uint64_t remote = r.u64();
    if (!r.ok() || !r.atEnd() || status < 0 || remote == 0) {
        SetLastError(r.ok() && status < 0 ? RtlNtStatusToDosError(status) : ERROR_GEN_FAILURE);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = win32::addDeviceHandle(remote);
    SetLastError(ERROR_SUCCESS);
    return h;
}

// The largest data format a pin create carries (the drivers take far less).
constexpr ULONG kMaxPinFormat = 64 * 1024;

// A METHOD_NEITHER control: the buffers stay here; the machine reads and
// writes them while the call waits. The bytes returned are the request's
// Information, also on a warning (a size query's needed size).
//
// A small property and value (up to machinelink::kNeitherCopyMax each, the
// common node GET and SET) travel with the request, so that the driver's
// reads of them cost no exchange, and the value the driver writes comes back
// with the reply: one round trip. Only memory this layer could read is
// copied (else both go as addresses, and a bad one fails in the driver as
// before). The value's copy takes the driver's writes only when the layer
// could write the buffer: it writes the bytes it read back in place, which
// a program cannot tell from nothing while the call owns the buffer.
BOOL neitherControl(DeviceHandle* d, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                    LPDWORD returned)
{
    win32::EventHandleTranslation events(code, in, inSize);
    if (events.error() != ERROR_SUCCESS) {
        SetLastError(events.error());
        return FALSE;
    }
    in = events.input();
    machinelink::NeitherIoctl n;
    n.handle = d->remote;
    n.code = code;
    n.input = reinterpret_cast<uint64_t>(in);
    n.inputLength = inSize;
    n.output = reinterpret_cast<uint64_t>(out);
    n.outputLength = outSize;
    bool disjoint = !inSize || !outSize || n.input >= n.output + outSize || n.output >= n.input + inSize;
    if (inSize <= machinelink::kNeitherCopyMax && outSize <= machinelink::kNeitherCopyMax && disjoint) {
        n.property.resize(inSize);
        n.value.resize(outSize);
        n.copied = win32::readOwnMemory(n.input, n.property.data(), inSize) &&
                   win32::readOwnMemory(n.output, n.value.data(), outSize);
        if (n.copied && win32::writeOwnMemory(n.output, n.value.data(), outSize))
            n.flags = machinelink::kCopyWritable;
        if (!n.copied) {
            n.property.clear();
            n.value.clear();
        }
    }
    auto reply = win32::call(n.type(), n.payload());
    if (!reply || reply->type != Type::IoctlReply) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return FALSE;
    }
    machinelink::Reader r(reply->payload);
    LONG status = LONG(r.u32());
    uint64_t information = r.u64();
    std::vector<uint8_t> value = r.bytes();
    bool valueFits = value.empty() || ((n.flags & machinelink::kCopyWritable) && value.size() == outSize);
    if (!r.ok() || !r.atEnd() || !valueFits || information > 0xFFFFFFFFu) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    // Checked: a buffer the program unmapped meanwhile fails as a bad one does.
    if (!value.empty() && !win32::writeOwnMemory(n.output, value.data(), value.size())) {
        if (returned)
            *returned = 0;
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    if (returned)
        *returned = DWORD(information);
    if (status < 0 || (uint32_t(status) >> 30) == 2) {
        SetLastError(RtlNtStatusToDosError(status));
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition,
                   DWORD, HANDLE)
{
    if (!lpFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (dwCreationDisposition != OPEN_EXISTING) {
        // Devices exist or not; nothing here creates one.
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    auto reply = win32::call(Type::CreateRequest, machinelink::Writer().str(lpFileName).u32(dwDesiredAccess).data());
    return handleFromReply(reply, ERROR_FILE_NOT_FOUND);  // no machine: no such device
}

DWORD KsCreatePin(HANDLE FilterHandle, PKSPIN_CONNECT Connect, ACCESS_MASK DesiredAccess, PHANDLE ConnectionHandle)
{
    HandleUse use(FilterHandle);
    DeviceHandle* filter = use.get();
    if (!filter)
        return ERROR_INVALID_HANDLE;
    if (!Connect || !ConnectionHandle)
        return ERROR_INVALID_PARAMETER;
    // The format follows the connection; its size is its own first field.
    const auto* format = reinterpret_cast<const KSDATAFORMAT*>(Connect + 1);
    ULONG formatSize = format->FormatSize;
    if (formatSize < sizeof(KSDATAFORMAT) || formatSize > kMaxPinFormat)
        return ERROR_INVALID_PARAMETER;
    machinelink::Writer w;
    w.u64(filter->remote).u32(DesiredAccess).bytes(Connect, sizeof(KSPIN_CONNECT) + formatSize);
    HANDLE pin = handleFromReply(win32::call(Type::PinCreateRequest, w.data()), ERROR_DEVICE_NOT_CONNECTED);
    if (pin == INVALID_HANDLE_VALUE)
        return GetLastError();
    *ConnectionHandle = pin;
    return ERROR_SUCCESS;
}

BOOL CloseHandle(HANDLE hObject)
{
    if (win32::closeEvent(hObject))
        return TRUE;
    if (!win32::closeDeviceHandle(hObject)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                     DWORD nOutBufferSize, LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped)
{
    HandleUse use(hDevice);
    DeviceHandle* d = use.get();
    if (!d) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (lpOverlapped || (nInBufferSize && !lpInBuffer) || (nOutBufferSize && !lpOutBuffer)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if ((dwIoControlCode & 3) == METHOD_NEITHER)
        return neitherControl(d, dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer, nOutBufferSize,
                              lpBytesReturned);
    machinelink::Writer w;
    w.u64(d->remote).u32(dwIoControlCode).u32(nOutBufferSize).bytes(lpInBuffer, nInBufferSize);
    auto reply = win32::call(Type::IoctlRequest, w.data());
    if (!reply || reply->type != Type::IoctlReply) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return FALSE;
    }
    machinelink::Reader r(reply->payload);
    LONG status = LONG(r.u32());
    uint64_t information = r.u64();
    std::vector<uint8_t> out = r.bytes();
    if (!r.ok() || out.size() > nOutBufferSize) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    (void)information;
    if (!out.empty())
        std::memcpy(lpOutBuffer, out.data(), out.size());
    if (lpBytesReturned)
        *lpBytesReturned = DWORD(out.size());
    if (status < 0 || (uint32_t(status) >> 30) == 2) {  // errors and warnings fail the call
        SetLastError(RtlNtStatusToDosError(status));
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
