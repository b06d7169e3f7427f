// Reference counting and QueryInterface for the layer's objects: a class
// derives from ComObject<its interfaces...>; IID_IUnknown and each listed
// interface's IID (and its bases', by IidsOf) are answered.
#pragma once

#include <atomic>
#include <utility>
#include <cstring>

#include "audioclient.h"
#include "devicetopology.h"
#include "endpointvolume.h"
#include "mmdeviceapi.h"

namespace coreaudio {

template <typename T>
struct IidOf;
#define COREAUDIO_IID(T) \
    template <>          \
    struct IidOf<T> {    \
        static constexpr const GUID& value = IID_##T; \
    }
COREAUDIO_IID(IMMDeviceEnumerator);
COREAUDIO_IID(IMMDeviceCollection);
COREAUDIO_IID(IMMDevice);
COREAUDIO_IID(IMMEndpoint);
COREAUDIO_IID(IPropertyStore);
COREAUDIO_IID(IClassFactory);
COREAUDIO_IID(IAudioEndpointVolume);
COREAUDIO_IID(IAudioMeterInformation);
COREAUDIO_IID(IDeviceTopology);
COREAUDIO_IID(IConnector);
COREAUDIO_IID(IPart);
COREAUDIO_IID(ISubunit);
COREAUDIO_IID(IPartsList);
COREAUDIO_IID(IDeviceSpecificProperty);
COREAUDIO_IID(IAudioVolumeLevel);
COREAUDIO_IID(IAudioMute);
COREAUDIO_IID(IAudioClient);
COREAUDIO_IID(IAudioRenderClient);
COREAUDIO_IID(IAudioCaptureClient);
#undef COREAUDIO_IID

template <typename... Interfaces>
class ComObject : public Interfaces... {
public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (iid == IID_IUnknown)
            *ppv = static_cast<IUnknown*>(static_cast<First*>(this));
        else
            ((*ppv == nullptr && iid == IidOf<Interfaces>::value ? (void)(*ppv = static_cast<Interfaces*>(this))
                                                                   : (void)0),
             ...);
        if (!*ppv)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG r = --refs_;
        if (r == 0)
            delete this;
        return r;
    }

protected:
    virtual ~ComObject() = default;

private:
    template <typename F, typename...>
    struct Head {
        using type = F;
    };
    using First = typename Head<Interfaces...>::type;
    std::atomic<ULONG> refs_{1};
};

// Hands a new object out as the asked interface, dropping the creator's
// reference either way.
template <typename T>
HRESULT handOut(T* object, REFIID iid, void** ppv)
{
    if (!object)
        return E_OUTOFMEMORY;
    HRESULT hr = object->QueryInterface(iid, ppv);
    object->Release();
    return hr;
}

// Writes a value to a caller's out-parameter: E_POINTER without one.
template <typename T, typename V>
HRESULT giveOut(T* out, V&& value)
{
    if (!out)
        return E_POINTER;
    *out = std::forward<V>(value);
    return S_OK;
}

// A string for the caller, allocated with CoTaskMemAlloc.
HRESULT taskString(const std::u16string& s, LPWSTR* out);

}  // namespace coreaudio
