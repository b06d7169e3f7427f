// Device information sets over the machine's published devices.
#include "setupapi.h"

#include <strings.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "link.h"
#include "win32/utf.h"

namespace {

using machinelink::Type;

// One interface of a device as the machine reports it. SetupDiGetDeviceInterfaceDetailA later
// hands out the path.
struct Interface {
    GUID classGuid;
    std::string path;
};

// The strings keep the machine's UTF-8. Only SetupDiGetDeviceRegistryPropertyW converts, when a
// caller asks for the service or description.
struct Device {
    std::string instanceId;
    std::string service;
    std::string description;
    std::vector<Interface> interfaces;  // those of the set's class
};

// The object behind an HDEVINFO: a snapshot taken when the set is created. The device list must
// not change after that, because callers hold positions in it, as DevInst and inside the Reserved
// field of interface records.
struct InfoSet {
    GUID classGuid;
    std::vector<Device> devices;
};

// Guards the registry of live sets, not the contents of a set.
std::mutex setsLock;
std::set<InfoSet*>& sets()
{
    // Allocated once and never freed, so no static destructor removes the registry while another
    // thread is still calling in at exit.
    static auto* s = new std::set<InfoSet*>;
    return *s;
}

// The live set behind a handle, or null with ERROR_INVALID_HANDLE.
InfoSet* lookup(HDEVINFO h)
{
    std::lock_guard<std::mutex> guard(setsLock);
    // The cast only makes a pointer to compare. Nothing is dereferenced until the registry has
    // confirmed it, so INVALID_HANDLE_VALUE or a destroyed handle that is no longer registered
    // ends in an error instead of a stray read.
    auto* s = static_cast<InfoSet*>(h);
    if (sets().count(s))
        return s;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

// Reads the machine's device list; empty without a machine.
std::vector<Device> enumerate(const GUID& classGuid)
{
    std::vector<Device> devices;
    auto reply = win32::call(Type::EnumerateRequest, {});
    if (!reply || reply->type != Type::EnumerateReply)
        return devices;
    machinelink::Reader r(reply->payload);
    uint32_t count = r.u32();
    // The count comes from the message, so the reader's state is tested on each round too; a large
    // count in a short message does not keep the loop running.
    for (uint32_t i = 0; i < count && r.ok(); ++i) {
        Device d;
        d.instanceId = r.str();
        d.service = r.str();
        d.description = r.str();
        uint32_t n = r.u32();
        for (uint32_t k = 0; k < n && r.ok(); ++k) {
            Interface itf;
            // The GUID is taken as raw bytes, so both ends of the link must lay it out alike.
            r.raw(&itf.classGuid, sizeof(GUID));
            itf.path = r.str();
            // Interfaces of other classes are read in full before being dropped, since the fields
            // that follow can only be found by reading past them.
            if (itf.classGuid == classGuid)
                d.interfaces.push_back(itf);
        }
        if (!d.interfaces.empty())
            devices.push_back(std::move(d));
    }
    // All or nothing: a reply that fails to parse gives an empty list, not the devices read before
    // the failure.
    if (!r.ok())
        devices.clear();
    return devices;
}

// The device of a SP_DEVINFO_DATA, or null with ERROR_INVALID_PARAMETER; for
// a null set, null with the error lookup already set.
const Device* deviceOf(InfoSet* set, PSP_DEVINFO_DATA data)
{
    // The null passes through without touching the last error. That lets callers nest lookup
    // inside deviceOf and still report ERROR_INVALID_HANDLE for a bad handle.
    if (!set)
        return nullptr;
    // DevInst is an index into this set's devices, written by SetupDiEnumDeviceInfo. The record
    // lives in the caller's memory, so it is checked against the list at each use.
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA) || data->DevInst >= set->devices.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return &set->devices[data->DevInst];
}

}  // namespace

HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, PCSTR Enumerator, HWND, DWORD Flags)
{
    // Only interface sets of a single class are served. Flags other than the two tested here have
    // no effect. Failure is INVALID_HANDLE_VALUE, not null.
    if (!ClassGuid || !(Flags & DIGCF_DEVICEINTERFACE) || (Flags & DIGCF_ALLCLASSES)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // The request to the machine is made before setsLock is taken, so a slow answer does not hold
    // up threads working with other sets. Without a machine the caller still gets a valid handle,
    // to an empty set.
    auto* set = new InfoSet{*ClassGuid, enumerate(*ClassGuid)};
    if (Enumerator) {
        // The whole instance ID must match, ignoring case; a prefix is not enough. Filtering comes
        // before the handle is returned, so no index has been given out yet.
        std::erase_if(set->devices,
                      [&](const Device& d) { return strcasecmp(d.instanceId.c_str(), Enumerator) != 0; });
    }
    std::lock_guard<std::mutex> guard(setsLock);
    sets().insert(set);
    SetLastError(ERROR_SUCCESS);
    return set;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet)
{
    std::lock_guard<std::mutex> guard(setsLock);
    auto* set = static_cast<InfoSet*>(DeviceInfoSet);
    // Erasing under the lock decides who owns the deletion: if two threads destroy the same
    // handle, one erases and deletes it and the other gets ERROR_INVALID_HANDLE.
    if (!sets().erase(set)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete set;
    return TRUE;
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData)
{
    InfoSet* set = lookup(DeviceInfoSet);
    if (!set)
        return FALSE;
    if (!DeviceInfoData || DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    // Callers count up from 0 until this error, which marks the normal end of the list.
    if (MemberIndex >= set->devices.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    DeviceInfoData->ClassGuid = GUID{};
    // This index is what deviceOf uses to find the device again.
    DeviceInfoData->DevInst = MemberIndex;
    DeviceInfoData->Reserved = 0;
    return TRUE;
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                       PDWORD PropertyRegDataType, PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                       PDWORD RequiredSize)
{
    const Device* d = deviceOf(lookup(DeviceInfoSet), DeviceInfoData);
    if (!d)
        return FALSE;
    const std::string* value = Property == SPDRP_SERVICE      ? &d->service
                               : Property == SPDRP_DEVICEDESC ? &d->description
                                                              : nullptr;
    if (!value || value->empty()) {
        SetLastError(ERROR_INVALID_DATA);  // the property is not set for the device
        return FALSE;
    }
    std::u16string wide = win32::toUtf16(*value);
    // Bytes, not characters, with the terminator included: "abc" gives (3 + 1) * 2 = 8.
    DWORD bytes = DWORD((wide.size() + 1) * sizeof(char16_t));
    // Size and type are written before the buffer is checked, so a first call without a buffer
    // learns how much to allocate even though it fails.
    if (RequiredSize)
        *RequiredSize = bytes;
    if (PropertyRegDataType)
        *PropertyRegDataType = REG_SZ;
    if (!PropertyBuffer || PropertyBufferSize < bytes) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(PropertyBuffer, wide.c_str(), bytes);
    return TRUE;
}

BOOL SetupDiGetDeviceInstanceIdA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, PSTR DeviceInstanceId,
                                 DWORD DeviceInstanceIdSize, PDWORD RequiredSize)
{
    const Device* d = deviceOf(lookup(DeviceInfoSet), DeviceInfoData);
    if (!d)
        return FALSE;
    // Counts the terminator, so the copy below also ends the caller's string.
    DWORD size = DWORD(d->instanceId.size() + 1);
    if (RequiredSize)
        *RequiredSize = size;
    if (!DeviceInstanceId || DeviceInstanceIdSize < size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(DeviceInstanceId, d->instanceId.c_str(), size);
    return TRUE;
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, const GUID* InterfaceClassGuid,
                                 DWORD MemberIndex, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData)
{
    InfoSet* set = lookup(DeviceInfoSet);
    if (!set)
        return FALSE;
    if (!InterfaceClassGuid || !DeviceInterfaceData || DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Interfaces are numbered across the set's devices (or within one device).
    DWORD index = 0;
    for (size_t di = 0; di < set->devices.size(); ++di) {
        if (DeviceInfoData && DeviceInfoData->DevInst != di)
            continue;
        for (size_t ii = 0; ii < set->devices[di].interfaces.size(); ++ii) {
            if (set->devices[di].interfaces[ii].classGuid != *InterfaceClassGuid)
                continue;
            // Only matching interfaces advance the index. If device 0 has two and device 1 has
            // one, member 2 is device 1's first; with DeviceInfoData naming device 1, the same
            // interface is member 0.
            if (index++ == MemberIndex) {
                DeviceInterfaceData->InterfaceClassGuid = *InterfaceClassGuid;
                DeviceInterfaceData->Flags = SPINT_ACTIVE;
                // Packs the position for SetupDiGetDeviceInterfaceDetailA: device index above bit
                // 16, interface index in the low 16 bits. Device 1, interface 0 becomes 0x10000.
                DeviceInterfaceData->Reserved = ULONG_PTR(di << 16 | ii);
                return TRUE;
            }
        }
    }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A Detail, DWORD DetailSize, PDWORD RequiredSize,
                                      PSP_DEVINFO_DATA DeviceInfoData)
{
    InfoSet* set = lookup(DeviceInfoSet);
    if (!set)
        return FALSE;
    if (!DeviceInterfaceData || DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Undoes the packing of SetupDiEnumDeviceInterfaces. Both halves are range-checked because the
    // record has been in the caller's hands.
    size_t di = DeviceInterfaceData->Reserved >> 16, ii = DeviceInterfaceData->Reserved & 0xFFFF;
    if (di >= set->devices.size() || ii >= set->devices[di].interfaces.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string& path = set->devices[di].interfaces[ii].path;
    // The platform's 64-bit detail record: cbSize 8, then the path.
    DWORD needed = DWORD(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
    if (RequiredSize)
        *RequiredSize = needed;
    // No buffer and size 0 is the usual question for the needed size, answered through
    // RequiredSize. No buffer with a nonzero size is a caller's mistake and gets a different
    // error.
    if (!Detail) {
        SetLastError(DetailSize ? ERROR_INVALID_USER_BUFFER : ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // cbSize holds the size of the fixed structure, not of the buffer, which DetailSize gives.
    if (Detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (DetailSize < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(Detail->DevicePath, path.c_str(), path.size() + 1);
    // Optional extra: a record with the wrong cbSize is left alone and the call still succeeds.
    // Only DevInst is filled in.
    if (DeviceInfoData && DeviceInfoData->cbSize == sizeof(SP_DEVINFO_DATA))
        DeviceInfoData->DevInst = DWORD(di);
    return TRUE;
}
