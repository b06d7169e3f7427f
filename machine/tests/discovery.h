// Discovery as a program does it, for the tests: the first KSCATEGORY_AUDIO
// interface path of every "ostrel_driver" device, in enumeration order.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ksmedia.h"
#include "setupapi.h"
#include "windows.h"

// Walks all present audio devices, keeps those whose service name matches, and opens a second set
// for each one by its instance id to get its first interface. On the way it checks how the detail
// call answers wrong sizes. A device that fails a step is left out.
inline std::vector<std::string> ostrelInterfaces()
{
    std::vector<std::string> paths;
    HDEVINFO set = SetupDiGetClassDevsA(&KSCATEGORY_AUDIO, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD d = 0; SetupDiEnumDeviceInfo(set, d, &info); ++d) {
        // 64 bytes hold 32 UTF-16 units. The wanted name needs 14 with its terminator, so a name
        // too long for the buffer cannot be a match and the device is skipped.
        BYTE service[64] = {};
        if (!SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_SERVICE, nullptr, service, sizeof service, nullptr))
            continue;
        if (CompareStringW(1033, NORM_IGNORECASE, reinterpret_cast<PCWSTR>(service), -1, u"ostrel_driver", -1) !=
            CSTR_EQUAL)
            continue;
        DWORD idSize = 0;
        // The first call has no buffer and just reports the size, terminator included. The string
        // therefore ends in an extra null, and is passed on with c_str().
        SetupDiGetDeviceInstanceIdA(set, &info, nullptr, 0, &idSize);
        std::string id(idSize, '\0');
        if (!SetupDiGetDeviceInstanceIdA(set, &info, id.data(), idSize, nullptr))
            continue;
        // With an instance id as the enumerator, the set is limited to this one device, so index 0
        // below is its first interface.
        HDEVINFO sub = SetupDiGetClassDevsA(&KSCATEGORY_AUDIO, id.c_str(), nullptr, DIGCF_DEVICEINTERFACE);
        SP_DEVICE_INTERFACE_DATA itf{};
        itf.cbSize = sizeof itf;
        if (SetupDiEnumDeviceInterfaces(sub, nullptr, &KSCATEGORY_AUDIO, 0, &itf)) {
            DWORD needed = 0;
            EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(sub, &itf, nullptr, 0, &needed, nullptr));
            // The error has to be read right after the failed call, before another call can
            // replace it.
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
            std::vector<char> buffer(needed);
            auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data());
            detail->cbSize = 5;  // the 32-bit system's size is refused
            EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(sub, &itf, detail, needed, nullptr, nullptr));
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_USER_BUFFER));
            // cbSize is the size of the fixed structure, not of the buffer: 8 on a 64-bit system,
            // against 4 + 1 = 5 with 32-bit packing.
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
            if (SetupDiGetDeviceInterfaceDetailA(sub, &itf, detail, needed, nullptr, nullptr))
                paths.push_back(detail->DevicePath);
        }
        // Each continue above comes before this set is opened, so none of them leaves it behind.
        SetupDiDestroyDeviceInfoList(sub);
    }
    SetupDiDestroyDeviceInfoList(set);
    return paths;
}

// Every interface path of class `category` on the "ostrel_driver" devices,
// in enumeration order.
inline std::vector<std::string> ostrelInterfacesOf(const GUID& category)
{
    // One set is enough here: passing info to the interface enumeration limits it to the current
    // device, and the index starts at 0 again for each.
    std::vector<std::string> paths;
    HDEVINFO set = SetupDiGetClassDevsA(&category, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD d = 0; SetupDiEnumDeviceInfo(set, d, &info); ++d) {
        BYTE service[64] = {};
        if (!SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_SERVICE, nullptr, service, sizeof service, nullptr) ||
            CompareStringW(1033, NORM_IGNORECASE, reinterpret_cast<PCWSTR>(service), -1, u"ostrel_driver", -1) !=
                CSTR_EQUAL)
            continue;
        SP_DEVICE_INTERFACE_DATA itf{};
        itf.cbSize = sizeof itf;
        for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, &info, &category, i, &itf); ++i) {
            DWORD needed = 0;
            SetupDiGetDeviceInterfaceDetailA(set, &itf, nullptr, 0, &needed, nullptr);
            // If the size query leaves needed at 0, the buffer still has room for the structure,
            // so writing cbSize stays inside it.
            std::vector<char> buffer(std::max<size_t>(needed, sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)));
            auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data());
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
            if (SetupDiGetDeviceInterfaceDetailA(set, &itf, detail, needed, nullptr, nullptr))
                paths.push_back(detail->DevicePath);
        }
    }
    SetupDiDestroyDeviceInfoList(set);
    return paths;
}
