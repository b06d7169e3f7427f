// update(): finds the cards that the driver serves and opens one device
// handle per card.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ksmedia.h"
#include "ostrel_impl.h"
#include "setupapi.h"
#include "trace.h"
#include "windows.h"

namespace Ostrel::detail {

namespace {

constexpr const char* kServiceName = "ostrel_driver";
constexpr LCID kEnglishUs = 1033;
constexpr DWORD kServiceBufferBytes = 64;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Allocated = std::unique_ptr<T, FreeDeleter>;

// A zeroed allocation of `bytes`.
template <typename T>
Allocated<T> zeroed(size_t bytes)
{
    return Allocated<T>(static_cast<T*>(std::calloc(1, bytes)));
}

void printInterfaceClass(const GUID& g)
{
    // The platform prints this line as wide text; a C stream here has one
    // orientation, so it is written as plain text with the same characters.
    std::fprintf(stderr, "**** Interface GUID : {%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}\n",
                 unsigned(g.Data1), unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2],
                 g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

Allocated<WCHAR> wideServiceName()
{
    int n = MultiByteToWideChar(CP_ACP, 0, kServiceName, -1, nullptr, 0);
    if (n <= 0)
        return nullptr;
    auto wide = zeroed<WCHAR>(size_t(n) * sizeof(WCHAR));
    if (wide && MultiByteToWideChar(CP_ACP, 0, kServiceName, -1, wide.get(), n) != n)
        return nullptr;
    return wide;
}

bool servedByDriver(HDEVINFO set, SP_DEVINFO_DATA& device, const WCHAR* serviceName)
{
    alignas(WCHAR) BYTE service[kServiceBufferBytes] = {};
    // The last character stays zero, so the name is terminated whatever the
    // property held.
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_SERVICE, nullptr, service, sizeof service - sizeof(WCHAR),
                                           nullptr))
        return false;
    return CompareStringW(kEnglishUs, NORM_IGNORECASE, reinterpret_cast<const WCHAR*>(service), -1, serviceName, -1) ==
           CSTR_EQUAL;
}

// The device path of the device's first audio interface; empty (reported)
// on any failure.
std::string interfacePath(HDEVINFO set, SP_DEVINFO_DATA& device)
{
    DWORD size = 0;
    SetupDiGetDeviceInstanceIdA(set, &device, nullptr, 0, &size);
    if (size == 0 || GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        reportLastError();
        return {};
    }
    auto instanceId = zeroed<char>(size);
    if (!instanceId || !SetupDiGetDeviceInstanceIdA(set, &device, instanceId.get(), size, nullptr)) {
        reportLastError();
        return {};
    }

    HDEVINFO sub = SetupDiGetClassDevsA(&KSCATEGORY_AUDIO, instanceId.get(), nullptr, DIGCF_DEVICEINTERFACE);
    instanceId.reset();
    if (sub == INVALID_HANDLE_VALUE) {
        reportLastError();
        return {};
    }
    SP_DEVICE_INTERFACE_DATA itf{};
    itf.cbSize = sizeof itf;
    if (!SetupDiEnumDeviceInterfaces(sub, nullptr, &KSCATEGORY_AUDIO, 0, &itf)) {
        reportLastError();
        SetupDiDestroyDeviceInfoList(sub);
        return {};
    }
    DWORD needed = 0;
    if (SetupDiGetDeviceInterfaceDetailA(sub, &itf, nullptr, 0, &needed, nullptr) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
        reportLastError();
        SetupDiDestroyDeviceInfoList(sub);
        return {};
    }
    auto detail = zeroed<SP_DEVICE_INTERFACE_DETAIL_DATA_A>(needed);
    bool ok = false;
    if (detail) {
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        ok = SetupDiGetDeviceInterfaceDetailA(sub, &itf, detail.get(), needed, nullptr, nullptr);
    }
    if (!ok)
        reportLastError();
    SetupDiDestroyDeviceInfoList(sub);
    return ok ? std::string(detail->DevicePath) : std::string();
}

}  // namespace

void OstrelImpl::update()
{
    cards_.clear();  // closes every handle; the storage is kept

    HDEVINFO set = SetupDiGetClassDevsA(&KSCATEGORY_AUDIO, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        printInterfaceClass(KSCATEGORY_AUDIO);
    Allocated<WCHAR> serviceName = wideServiceName();
    if (!serviceName) {
        if (set != INVALID_HANDLE_VALUE)
            SetupDiDestroyDeviceInfoList(set);
        return;
    }

    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD d = 0; set != INVALID_HANDLE_VALUE && SetupDiEnumDeviceInfo(set, d, &device); ++d) {
        if (!servedByDriver(set, device, serviceName.get()))
            continue;
        std::string path = interfacePath(set, device);
        if (path.empty())
            continue;
        HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            reportLastError();
            continue;
        }
        cards_.emplace_back(cards_.size(), handle);
        cards_.back().fill();
    }
    // The set is released here too, so that repeated updates leak nothing.
    if (set != INVALID_HANDLE_VALUE)
        SetupDiDestroyDeviceInfoList(set);
}

}  // namespace Ostrel::detail
