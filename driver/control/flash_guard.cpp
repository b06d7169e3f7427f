/*
 * Looks up one DWORD setting under the driver's registry key and falls back to a built-in default.
 * parametersPath builds the key's path in a pool buffer, which queryFlashGuard frees on both its
 * success and failure paths. Failures are not reported: the caller simply gets the default.
 */
#include "flash_guard.h"

#include "common/pool_tags.h"

namespace {

// "<registryPath>\Parameters" in a pool buffer.
NTSTATUS parametersPath(PCUNICODE_STRING registryPath, PUNICODE_STRING path)
{
    static const WCHAR suffix[] = u"\\Parameters";
    const USHORT suffixBytes = USHORT(sizeof(suffix) - sizeof(WCHAR));
    // Keeps the 16-bit lengths below from wrapping, with two bytes spared for a terminating null.
    if (!registryPath || !registryPath->Buffer || registryPath->Length > 0xFFFF - suffixBytes - sizeof(WCHAR))
        return STATUS_INVALID_PARAMETER;
    // The suffix is 22 bytes, so a 100-byte path gives a total of 122 and a buffer of 124.
    USHORT total = USHORT(registryPath->Length + suffixBytes);
    path->Buffer = static_cast<PWSTR>(ExAllocatePoolZero(NonPagedPoolNx, total + sizeof(WCHAR), kPoolTagFactory));
    if (!path->Buffer)
        return STATUS_INSUFFICIENT_RESOURCES;
    path->Length = 0;
    // The capacity must be set before the copy, which truncates to it.
    path->MaximumLength = USHORT(total + sizeof(WCHAR));
    RtlCopyUnicodeString(path, registryPath);
    return RtlAppendUnicodeToString(path, suffix);
}

}  // namespace

_Use_decl_annotations_
ULONG queryFlashGuard(PCUNICODE_STRING registryPath)
{
    PAGED_CODE();
    ULONG guard = kDefaultFlashGuard;
    UNICODE_STRING path = {};
    if (!NT_SUCCESS(parametersPath(registryPath, &path))) {
        // The append can fail after the allocation succeeded. The path started zeroed, so a null
        // buffer means there is nothing to free.
        if (path.Buffer)
            ExFreePoolWithTag(path.Buffer, kPoolTagFactory);
        return guard;
    }

    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    HANDLE key = nullptr;
    if (NT_SUCCESS(ZwOpenKey(&key, KEY_READ, &attributes))) {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, OSTREL_FLASH_GUARD_VALUE_NAME);
        UCHAR buffer[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + sizeof(ULONG)] = {};
        auto info = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer);
        ULONG length = 0;
        // Type and size are both checked, since the registry does not force a REG_DWORD to hold
        // four bytes; the default is overwritten only when both match.
        if (NT_SUCCESS(ZwQueryValueKey(key, &name, KeyValuePartialInformation, info, sizeof buffer, &length)) &&
            info->Type == REG_DWORD && info->DataLength == sizeof(ULONG))
            std::memcpy(&guard, info->Data, sizeof guard);
        ZwClose(key);
    }
    ExFreePoolWithTag(path.Buffer, kPoolTagFactory);
    return guard;
}
