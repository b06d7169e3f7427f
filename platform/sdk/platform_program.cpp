// A program written for the platform, built the way such a program is:
// only the layers' include folders and their libraries, nothing of this
// project's own. It lists the audio devices and opens each card of the
// "ostrel_driver" service; with the Core Audio layer present, it counts the
// active render endpoints too. Exit status 0 when at least one card opened.
#include <stdio.h>
#include <string.h>

#include <ksmedia.h>
#include <setupapi.h>
#include <windows.h>

#if __has_include(<mmdeviceapi.h>)
#include <mmdeviceapi.h>
#include <objbase.h>
#define WITH_CORE_AUDIO 1
#endif

static int openCards()
{
    int opened = 0;
    HDEVINFO set = SetupDiGetClassDevsA(&KSCATEGORY_AUDIO, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVINFO_DATA device;
    device.cbSize = sizeof device;
    for (DWORD d = 0; SetupDiEnumDeviceInfo(set, d, &device); ++d) {
        char id[512];
        WCHAR service[64] = {0};
        if (!SetupDiGetDeviceInstanceIdA(set, &device, id, sizeof id, NULL))
            continue;
        SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_SERVICE, NULL, (PBYTE)service,
                                          sizeof service - sizeof(WCHAR), NULL);
        bool card = CompareStringW(1033, NORM_IGNORECASE, service, -1, u"ostrel_driver", -1) == CSTR_EQUAL;
        printf("device %s%s\n", id, card ? " (card)" : "");
        if (!card)
            continue;
        HDEVINFO sub = SetupDiGetClassDevsA(&KSCATEGORY_AUDIO, id, NULL, DIGCF_DEVICEINTERFACE);
        SP_DEVICE_INTERFACE_DATA itf;
        itf.cbSize = sizeof itf;
        char buffer[1024];
        PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail = (PSP_DEVICE_INTERFACE_DETAIL_DATA_A)buffer;
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (SetupDiEnumDeviceInterfaces(sub, NULL, &KSCATEGORY_AUDIO, 0, &itf) &&
            SetupDiGetDeviceInterfaceDetailA(sub, &itf, detail, sizeof buffer, NULL, NULL)) {
            HANDLE h = CreateFileA(detail->DevicePath, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
            if (h != INVALID_HANDLE_VALUE) {
                printf("opened %s\n", detail->DevicePath);
                CloseHandle(h);
                ++opened;
            } else {
                printf("cannot open %s: error %lu\n", detail->DevicePath, (unsigned long)GetLastError());
            }
        }
        SetupDiDestroyDeviceInfoList(sub);
    }
    SetupDiDestroyDeviceInfoList(set);
    return opened;
}

#ifdef WITH_CORE_AUDIO
static void countRenderEndpoints()
{
    CoInitializeEx(NULL, COINIT_MULTITHREADED);
    IMMDeviceEnumerator* enumerator = NULL;
    if (SUCCEEDED(CoCreateInstance(CLSID_MMDeviceEnumerator, NULL, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                                   (void**)&enumerator))) {
        IMMDeviceCollection* endpoints = NULL;
        UINT count = 0;
        if (SUCCEEDED(enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &endpoints))) {
            endpoints->GetCount(&count);
            endpoints->Release();
        }
        printf("render endpoints %u\n", count);
        enumerator->Release();
    }
    CoUninitialize();
}
#endif

int main()
{
    int opened = openCards();
#ifdef WITH_CORE_AUDIO
    countRenderEndpoints();
#endif
    printf("cards opened %d\n", opened);
    return opened > 0 ? 0 : 1;
}
