// IDeviceSpecificProperty: one KSPROPERTY_AUDIO_DEV_SPECIFIC request per
// GetValue or SetValue, on the calling thread's connection.
#include <cstring>
#include <vector>

#include "com_object.h"
#include "node_requests.h"

namespace coreaudio {

namespace {

// Turns each COM call into a request to one node of the filter. Nothing is cached: the handle is
// fetched from the shared filter_ and the node is asked again on every call, so type, range and
// value come from the driver each time.
class DeviceSpecificProperty final : public ComObject<IDeviceSpecificProperty> {
public:
    DeviceSpecificProperty(SharedHandle filter, ULONG node) : filter_(std::move(filter)), node_(node) {}

    HRESULT STDMETHODCALLTYPE GetType(VARTYPE* pVType) override
    {
        if (!pVType)
            return E_POINTER;
        NodeRange r;
        HRESULT hr = nodeDescription(filter_->get(), node_, KSPROPERTY_AUDIO_DEV_SPECIFIC, &r);
        // On failure the caller's variable keeps its old content.
        if (SUCCEEDED(hr))
            *pVType = r.type;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE GetValue(void* pvValue, DWORD* pcbValue) override
    {
        if (!pvValue || !pcbValue)
            return E_POINTER;
        KSNODEPROPERTY p = nodeProperty(KSPROPSETID_Audio, KSPROPERTY_AUDIO_DEV_SPECIFIC, node_, KSPROPERTY_TYPE_GET);
        ULONG returned = 0;
        // pcbValue works both ways: it gives the buffer's capacity here and receives the reported
        // size below.
        DWORD e = ksProperty(filter_->get(), &p, sizeof p, pvValue, *pcbValue, &returned);
        // The size is also passed back when the buffer was too small, so the caller can allocate
        // and retry. If a 4-byte buffer meets a reported size of 16, *pcbValue becomes 16 while
        // the call still returns the error's result. Other errors leave the count as it was.
        if (e == ERROR_SUCCESS || e == ERROR_MORE_DATA || e == ERROR_INSUFFICIENT_BUFFER)
            *pcbValue = returned;
        return resultOf(e);
    }
    HRESULT STDMETHODCALLTYPE SetValue(void* pvValue, DWORD cbValue, LPCGUID) override
    {
        if (!pvValue)
            return E_POINTER;
        KSNODEPROPERTY p = nodeProperty(KSPROPSETID_Audio, KSPROPERTY_AUDIO_DEV_SPECIFIC, node_, KSPROPERTY_TYPE_SET);
        ULONG returned = 0;
        // The byte count goes to the driver as given, without being compared with the node's type.
        return resultOf(ksProperty(filter_->get(), &p, sizeof p, pvValue, cbValue, &returned));
    }
    // E_INVALIDARG for a node whose value is not a 4-byte integer.
    HRESULT STDMETHODCALLTYPE Get4BRange(LONG* plMin, LONG* plMax, LONG* plStepping) override
    {
        if (!plMin || !plMax || !plStepping)
            return E_POINTER;
        NodeRange r;
        HRESULT hr = nodeDescription(filter_->get(), node_, KSPROPERTY_AUDIO_DEV_SPECIFIC, &r);
        if (FAILED(hr))
            return hr;
        if (r.type != VT_I4 && r.type != VT_UI4)
            return E_INVALIDARG;
        // The type is tested first, so E_NOTIMPL means an integer node that describes no range.
        // The three outputs are written only after every check has passed.
        if (!r.hasRange)
            return E_NOTIMPL;
        *plMin = r.minimum;
        *plMax = r.maximum;
        *plStepping = r.stepping;
        return S_OK;
    }

private:
    SharedHandle filter_;
    ULONG node_;
};

}  // namespace

// The caller receives the object's initial reference and must release it.
IDeviceSpecificProperty* newDeviceSpecificProperty(SharedHandle filter, ULONG node)
{
    return new DeviceSpecificProperty(std::move(filter), node);
}

}  // namespace coreaudio
