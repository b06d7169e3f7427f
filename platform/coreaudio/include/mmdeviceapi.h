// The audio endpoint devices: enumerator, collections, devices, endpoints.
#pragma once

#include "objbase.h"
#include "propsys.h"

#define E_NOTFOUND HRESULT_FROM_WIN32(ERROR_NOT_FOUND)
#define E_UNSUPPORTED_TYPE HRESULT_FROM_WIN32(ERROR_UNSUPPORTED_TYPE)

#define DEVICE_STATE_ACTIVE 0x00000001
#define DEVICE_STATE_DISABLED 0x00000002
#define DEVICE_STATE_NOTPRESENT 0x00000004
#define DEVICE_STATE_UNPLUGGED 0x00000008
#define DEVICE_STATEMASK_ALL 0x0000000F

typedef enum { eRender, eCapture, eAll, EDataFlow_enum_count } EDataFlow;
typedef enum { eConsole, eMultimedia, eCommunications, ERole_enum_count } ERole;

// The engine format of an endpoint: a WAVEFORMATEX(TENSIBLE) as a VT_BLOB.
DEFINE_PROPERTYKEY(PKEY_AudioEngine_DeviceFormat, 0xF19F064D, 0x082C, 0x4E27, 0xBC, 0x73, 0x68, 0x82, 0xA1, 0xBB, 0x8E,
                   0x4C, 0);
DEFINE_PROPERTYKEY(PKEY_AudioEndpoint_FormFactor, 0x1DA5D803, 0xD492, 0x4EDD, 0x8C, 0x23, 0xE0, 0xC0, 0xFF, 0xEE, 0x7F,
                   0x0E, 0);
DEFINE_PROPERTYKEY(PKEY_AudioEndpoint_GUID, 0x1DA5D803, 0xD492, 0x4EDD, 0x8C, 0x23, 0xE0, 0xC0, 0xFF, 0xEE, 0x7F, 0x0E,
                   4);

typedef enum {
    RemoteNetworkDevice,
    Speakers,
    LineLevel,
    Headphones,
    Microphone,
    Headset,
    Handset,
    UnknownDigitalPassthrough,
    SPDIF,
    DigitalAudioDisplayDevice,
    UnknownFormFactor,
    EndpointFormFactor_enum_count
} EndpointFormFactor;

DEFINE_GUID(IID_IMMDeviceEnumerator, 0xA95664D2, 0x9614, 0x4F35, 0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6);
DEFINE_GUID(IID_IMMDeviceCollection, 0x0BD7A1BE, 0x7A1A, 0x44DB, 0x83, 0x97, 0xCC, 0x53, 0x92, 0x38, 0x7B, 0x5E);
DEFINE_GUID(IID_IMMDevice, 0xD666063F, 0x1587, 0x4E43, 0x81, 0xF1, 0xB9, 0x48, 0xE8, 0x07, 0x36, 0x3F);
DEFINE_GUID(IID_IMMEndpoint, 0x1BE09788, 0x6894, 0x4089, 0x85, 0x86, 0x9A, 0x2A, 0x6C, 0x26, 0x5A, 0xC5);
DEFINE_GUID(IID_IMMNotificationClient, 0x7991EEC9, 0x7E89, 0x4D85, 0x83, 0x90, 0x6C, 0x70, 0x3C, 0xEC, 0x60, 0xC0);

// The class of the endpoint enumerator (CoCreateInstance). Defined by the
// Core Audio library, which registers the class when it loads.
extern "C" const CLSID CLSID_MMDeviceEnumerator;

struct IMMDevice : IUnknown {
    // IAudioClient, IAudioEndpointVolume, IAudioMeterInformation,
    // IDeviceTopology. pActivationParams must be null.
    STDMETHOD(Activate)(REFIID iid, DWORD dwClsCtx, PROPVARIANT* pActivationParams, void** ppInterface) PURE;
    // STGM_READ only: the store of a program cannot be written.
    STDMETHOD(OpenPropertyStore)(DWORD stgmAccess, IPropertyStore** ppProperties) PURE;
    // The endpoint ID string, allocated with CoTaskMemAlloc.
    STDMETHOD(GetId)(LPWSTR* ppstrId) PURE;
    STDMETHOD(GetState)(DWORD* pdwState) PURE;
};

struct IMMDeviceCollection : IUnknown {
    STDMETHOD(GetCount)(UINT* pcDevices) PURE;
    STDMETHOD(Item)(UINT nDevice, IMMDevice** ppDevice) PURE;
};

struct IMMEndpoint : IUnknown {
    STDMETHOD(GetDataFlow)(EDataFlow* pDataFlow) PURE;
};

struct IMMNotificationClient : IUnknown {
    STDMETHOD(OnDeviceStateChanged)(LPCWSTR pwstrDeviceId, DWORD dwNewState) PURE;
    STDMETHOD(OnDeviceAdded)(LPCWSTR pwstrDeviceId) PURE;
    STDMETHOD(OnDeviceRemoved)(LPCWSTR pwstrDeviceId) PURE;
    STDMETHOD(OnDefaultDeviceChanged)(EDataFlow flow, ERole role, LPCWSTR pwstrDefaultDeviceId) PURE;
    STDMETHOD(OnPropertyValueChanged)(LPCWSTR pwstrDeviceId, const PROPERTYKEY key) PURE;
};

struct IMMDeviceEnumerator : IUnknown {
    // The endpoints of a data flow (eAll: both) whose state is in the mask,
    // as they are when the call is made.
    STDMETHOD(EnumAudioEndpoints)(EDataFlow dataFlow, DWORD dwStateMask, IMMDeviceCollection** ppDevices) PURE;
    STDMETHOD(GetDefaultAudioEndpoint)(EDataFlow dataFlow, ERole role, IMMDevice** ppEndpoint) PURE;
    // Any endpoint by its ID string, whatever its state.
    STDMETHOD(GetDevice)(LPCWSTR pwstrId, IMMDevice** ppDevice) PURE;
    STDMETHOD(RegisterEndpointNotificationCallback)(IMMNotificationClient* pClient) PURE;
    STDMETHOD(UnregisterEndpointNotificationCallback)(IMMNotificationClient* pClient) PURE;
};
