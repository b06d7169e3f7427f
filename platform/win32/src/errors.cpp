// Last error, the status-to-error mapping and the system messages.
#include <cstdlib>
#include <cstring>

#include "windows.h"

namespace {

// Holds each thread's last error and turns driver statuses into Win32 errors, and those errors
// into text. A caller with a failed status passes it through RtlNtStatusToDosError and stores the
// result itself with SetLastError; the program can then read it back and give it to
// FormatMessageA. Both conversions are linear searches of constant tables, so they need no lock.
// LocalAlloc and FormatMessageA record their own failures in the same per-thread value, replacing
// what was there, so read an error before asking for its text.
thread_local DWORD lastError = ERROR_SUCCESS;

// The status is unsigned because constants such as 0xC0000001 do not fit a signed LONG without
// narrowing, which brace initialisation rejects. Several statuses may share one error, so the
// mapping cannot be reversed.
struct StatusMap {
    uint32_t status;
    DWORD error;
};

// The driver statuses the programs meet and the Win32 errors the platform
// maps them to.
constexpr StatusMap kStatusMap[] = {
    {0xC0000001, ERROR_GEN_FAILURE},          // STATUS_UNSUCCESSFUL
    {0xC0000002, ERROR_INVALID_FUNCTION},     // STATUS_NOT_IMPLEMENTED
    {0xC0000005, ERROR_NOACCESS},             // STATUS_ACCESS_VIOLATION
    {0xC0000008, ERROR_INVALID_HANDLE},       // STATUS_INVALID_HANDLE
    {0xC000000D, ERROR_INVALID_PARAMETER},    // STATUS_INVALID_PARAMETER
    {0xC000000E, ERROR_FILE_NOT_FOUND},       // STATUS_NO_SUCH_DEVICE
    {0xC0000010, ERROR_INVALID_FUNCTION},     // STATUS_INVALID_DEVICE_REQUEST
    {0xC0000017, ERROR_NOT_ENOUGH_MEMORY},    // STATUS_NO_MEMORY
    {0xC0000022, ERROR_ACCESS_DENIED},        // STATUS_ACCESS_DENIED
    {0xC0000023, ERROR_INSUFFICIENT_BUFFER},  // STATUS_BUFFER_TOO_SMALL
    {0xC0000024, ERROR_INVALID_HANDLE},       // STATUS_OBJECT_TYPE_MISMATCH
    {0xC0000034, ERROR_FILE_NOT_FOUND},       // STATUS_OBJECT_NAME_NOT_FOUND
    {0xC000003A, ERROR_PATH_NOT_FOUND},       // STATUS_OBJECT_PATH_NOT_FOUND
    {0xC000009A, ERROR_NO_SYSTEM_RESOURCES},  // STATUS_INSUFFICIENT_RESOURCES
    {0xC00000A2, ERROR_WRITE_PROTECT},        // STATUS_MEDIA_WRITE_PROTECTED
    {0xC00000A3, ERROR_NOT_READY},            // STATUS_DEVICE_NOT_READY
    {0xC00000B5, ERROR_SEM_TIMEOUT},          // STATUS_IO_TIMEOUT
    {0xC00000BB, ERROR_NOT_SUPPORTED},        // STATUS_NOT_SUPPORTED
    {0xC0000120, ERROR_OPERATION_ABORTED},    // STATUS_CANCELLED
    {0xC0000182, ERROR_INVALID_PARAMETER},    // STATUS_DEVICE_CONFIGURATION_ERROR
    {0xC0000184, ERROR_BAD_COMMAND},          // STATUS_INVALID_DEVICE_STATE
    {0xC0000206, ERROR_INVALID_USER_BUFFER},  // STATUS_INVALID_BUFFER_SIZE
    {0xC0000225, ERROR_NOT_FOUND},            // STATUS_NOT_FOUND
    {0xC0000272, ERROR_NO_MATCH},             // STATUS_NO_MATCH
    {0xC00002B6, ERROR_DEVICE_REMOVED},       // STATUS_DEVICE_REMOVED
    {0xC0000708, ERROR_BUSY},                 // STATUS_RESOURCE_IN_USE
    {0xC000A003, ERROR_INVALID_STATE},        // STATUS_INVALID_STATE_TRANSITION
    {0x80000005, ERROR_MORE_DATA},            // STATUS_BUFFER_OVERFLOW
    {0x80000011, ERROR_BUSY},                 // STATUS_DEVICE_BUSY
};

// The text is stored without a line ending; FormatMessageA appends it.
struct Message {
    DWORD error;
    const char* text;
};

// An error added to the status table needs an entry here as well if programs are to get text for
// it.
constexpr Message kMessages[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_WRITE_PROTECT, "The media is write protected."},
    {ERROR_NOT_READY, "The device is not ready."},
    {ERROR_BAD_COMMAND, "The device does not recognize the command."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_SEM_TIMEOUT, "The semaphore timeout period has expired."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_BUSY, "The requested resource is in use."},
    {ERROR_MORE_DATA, "More data is available."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_OPERATION_ABORTED, "The I/O operation has been aborted because of either a thread exit or an application request."},
    {ERROR_NOACCESS, "Invalid access to memory location."},
    {ERROR_NOT_FOUND, "Element not found."},
    {ERROR_NO_MATCH, "There was no match for the specified key in the index."},
    {ERROR_DEVICE_NOT_CONNECTED, "The device is not connected."},
    {ERROR_NO_SYSTEM_RESOURCES, "Insufficient system resources exist to complete the requested service."},
    {ERROR_DEVICE_REMOVED, "The device has been removed."},
    {ERROR_INVALID_STATE, "The group or resource is not in the correct state to perform the requested operation."},
};

}  // namespace

// Reading does not clear the value; it stays until this thread stores another.
DWORD GetLastError(void) { return lastError; }
void SetLastError(DWORD dwErrCode) { lastError = dwErrCode; }

DWORD RtlNtStatusToDosError(LONG Status)
{
    // Only zero counts as success here. Other non-negative statuses go through the table like
    // failures do.
    if (Status == 0)
        return ERROR_SUCCESS;
    // The signed status is compared by its bit pattern: -1073741823 is 0xC0000001 and gives
    // ERROR_GEN_FAILURE.
    for (const auto& m : kStatusMap)
        if (m.status == uint32_t(Status))
            return m.error;
    // The fallback for a status the table does not list. It is only returned; the thread's last
    // error is not changed here.
    return ERROR_MR_MID_NOT_FOUND;
}

HLOCAL LocalAlloc(unsigned uFlags, SIZE_T uBytes)
{
    // Zero bytes are rounded up to one, so a null result can only mean failure.
    void* p = (uFlags & LMEM_ZEROINIT) ? std::calloc(1, uBytes ? uBytes : 1) : std::malloc(uBytes ? uBytes : 1);
    if (!p)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return p;
}

HLOCAL LocalFree(HLOCAL hMem)
{
    std::free(hMem);
    // Null is the Win32 sign of success. A null argument is accepted too, since free ignores it.
    return nullptr;
}

DWORD FormatMessageA(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD, LPSTR lpBuffer, DWORD nSize, void*)
{
    // The buffer argument is required in both modes: when allocating, it is the address of the
    // caller's pointer, and the result is written through it.
    if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) || !lpBuffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char* text = nullptr;
    for (const auto& m : kMessages)
        if (m.error == dwMessageId)
            text = m.text;
    // Tests the text and not the id, because id 0 is ERROR_SUCCESS and has a message of its own.
    if (!text) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    // Here n counts the line ending but not the NUL: "Access is denied." has 17 characters, so n
    // is 19 and the buffer needs 20.
    size_t n = std::strlen(text) + 2;  // the system's messages end with "\r\n"
    char* out;
    if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // The caller owns this block and frees it with LocalFree. nSize is not consulted in this
        // mode, and on failure LocalAlloc has already set the last error.
        out = static_cast<char*>(LocalAlloc(LMEM_FIXED, n + 1));
        if (!out)
            return 0;
        *reinterpret_cast<char**>(lpBuffer) = out;
    } else {
        // The text is not truncated: with n at 19, an nSize of 19 fails and nothing is written,
        // while 20 succeeds.
        if (nSize < n + 1) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        out = lpBuffer;
    }
    std::memcpy(out, text, n - 2);
    // Three bytes are copied so that the literal's own NUL ends the string: for n = 19 they land
    // at offsets 17, 18 and 19.
    std::memcpy(out + n - 2, "\r\n", 3);
    // The length leaves out the NUL. Success does not touch the last error, so only a return of 0
    // makes it worth reading.
    return DWORD(n);
}
