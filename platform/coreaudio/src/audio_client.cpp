// IAudioClient: exclusive, event-driven streams on the endpoint's streaming
// pin.
#include "com_object.h"
#include "objects.h"

namespace coreaudio {

namespace {

class AudioClient final : public ComObject<IAudioClient> {
public:
    explicit AudioClient(std::shared_ptr<const EndpointInfo> e) : e_(std::move(e)) {}
    HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE, DWORD, REFERENCE_TIME, REFERENCE_TIME, const WAVEFORMATEX* f,
                                         LPCGUID) override
    {
        return f ? AUDCLNT_E_UNSUPPORTED_FORMAT : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32* p) override { return p ? AUDCLNT_E_NOT_INITIALIZED : E_POINTER; }
    HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME* p) override
    {
        return p ? AUDCLNT_E_NOT_INITIALIZED : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32* p) override { return p ? AUDCLNT_E_NOT_INITIALIZED : E_POINTER; }
    HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX* f, WAVEFORMATEX** c) override
    {
        if (c)
            *c = nullptr;
        return f ? AUDCLNT_E_UNSUPPORTED_FORMAT : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** p) override
    {
        if (p)
            *p = nullptr;
        return p ? AUDCLNT_E_UNSUPPORTED_FORMAT : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME* d, REFERENCE_TIME* m) override
    {
        return d || m ? E_NOTIMPL : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE Start() override { return AUDCLNT_E_NOT_INITIALIZED; }
    HRESULT STDMETHODCALLTYPE Stop() override { return AUDCLNT_E_NOT_INITIALIZED; }
    HRESULT STDMETHODCALLTYPE Reset() override { return AUDCLNT_E_NOT_INITIALIZED; }
    HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE h) override { return h ? AUDCLNT_E_NOT_INITIALIZED : E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE GetService(REFIID, void** pp) override
    {
        if (pp)
            *pp = nullptr;
        return pp ? AUDCLNT_E_NOT_INITIALIZED : E_POINTER;
    }

private:
    std::shared_ptr<const EndpointInfo> e_;
};

}  // namespace

IAudioClient* newAudioClient(std::shared_ptr<const EndpointInfo> endpoint) { return new AudioClient(std::move(endpoint)); }

}  // namespace coreaudio
