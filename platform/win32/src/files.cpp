// Device handles: CreateFileA opens a published interface path on the
// machine (a filter, for a subdevice's interface), KsCreatePin a pin of a
// filter; the HANDLE names the machine-side handle of this process.
#include <mutex>
#include <shared_mutex>
#include <set>

#include "event_sharing.h"
#include "events.h"
#include "ks.h"
#include "link.h"
#include "windows.h"

namespace {

using machinelink::Type;

struct DeviceHandle {
    uint64_t remote;
};

// Live handles, so that a closed or made-up HANDLE is refused instead of
// being dereferenced. Every request looks its handle up: readers share the
// lock, so the threads' requests do not queue on it.
std::shared_mutex handlesLock;
std::set<DeviceHandle*>& handles()
{
    static auto* s = new std::set<DeviceHandle*>;
    return *s;
}

DeviceHandle* lookup(HANDLE h)
{
    std::shared_lock<std::shared_mutex> guard(handlesLock);
    auto* d = static_cast<DeviceHandle*>(h);
    return handles().count(d) ? d : nullptr;
}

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
    auto* d = new DeviceHandle{remote};
    std::lock_guard<std::shared_mutex> guard(handlesLock);
    handles().insert(d);
    SetLastError(ERROR_SUCCESS);
    return d;
}

// The largest data format a pin create carries (the drivers take far less).
constexpr ULONG kMaxPinFormat = 64 * 1024;

// A METHOD_NEITHER control: the buffers stay here; the machine reads and
// writes them while the call waits. The bytes returned are the request's
// Information, also on a warning (a size query's needed size).
BOOL neitherControl(DeviceHandle* d, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                    LPDWORD returned)
{
    win32::EventHandleTranslation events(code, in, inSize);
    if (events.error() != ERROR_SUCCESS) {
        SetLastError(events.error());
        return FALSE;
    }
    in = events.input();
    machinelink::Writer w;
    w.u64(d->remote).u32(code).u64(reinterpret_cast<uint64_t>(in)).u32(inSize);
    w.u64(reinterpret_cast<uint64_t>(out)).u32(outSize);
    auto reply = win32::call(Type::NeitherIoctlRequest, w.data());
    if (!reply || reply->type != Type::IoctlReply) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return FALSE;
    }
    machinelink::Reader r(reply->payload);
    LONG status = LONG(r.u32());
    uint64_t information = r.u64();
    std::vector<uint8_t> none = r.bytes();
    if (!r.ok() || !r.atEnd() || !none.empty() || information > 0xFFFFFFFFu) {
        SetLastError(ERROR_GEN_FAILURE);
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
    DeviceHandle* filter = lookup(FilterHandle);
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
    DeviceHandle* d;
    {
        std::lock_guard<std::shared_mutex> guard(handlesLock);
        d = static_cast<DeviceHandle*>(hObject);
        if (!handles().erase(d)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    // The machine closes the handle also when it finds the process gone;
    // a machine that is already gone has nothing left to close.
    win32::call(Type::CloseRequest, machinelink::Writer().u64(d->remote).data());
    delete d;
    return TRUE;
}

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize, LPVOID lpOutBuffer,
                     DWORD nOutBufferSize, LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped)
{
    DeviceHandle* d = lookup(hDevice);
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
