// IMMDevice with IMMEndpoint, and the endpoint's property store.
#include <cstring>
#include <vector>

#include "com_object.h"
#include "functiondiscoverykeys_devpkey.h"
#include "objects.h"
#include "setupapi.h"

namespace coreaudio {

// The terminator is counted in the size, so a three-character string takes (3 + 1) * 2 = 8 bytes.
// On success the caller owns the block and frees it with CoTaskMemFree; when the allocation fails,
// the out-parameter has already been set to null.
HRESULT taskString(const std::u16string& s, LPWSTR* out)
{
    if (!out)
        return E_POINTER;
    auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(WCHAR)));
    *out = p;
    if (!p)
        return E_OUTOFMEMORY;
    std::memcpy(p, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
    return S_OK;
}

// Asks SetupAPI on every call instead of remembering an answer, so a device that was unplugged or
// came back is seen at the next Activate or GetState.
bool present(const EndpointInfo& endpoint)
{
    // With DIGCF_DEVICEINTERFACE the enumerator string has to be a device instance ID, which
    // narrows the set to this one device's audio interfaces.
    HDEVINFO set = SetupDiGetClassDevsA(&KSCATEGORY_AUDIO, endpoint.instanceId.c_str(), nullptr,
                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return false;
    SP_DEVINFO_DATA info{};
    // SetupAPI rejects the structure unless its size is filled in first.
    info.cbSize = sizeof info;
    // Element 0 is enough: an empty set fails here, and that means the device is not present.
    bool found = SetupDiEnumDeviceInfo(set, 0, &info);
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

namespace {

// A snapshot of the endpoint's properties, built whole in the constructor and not changed
// afterwards. The values own CoTaskMem memory that the destructor frees, and GetValue hands out
// copies, so what a caller holds outlives the store.
class PropertyStore final : public ComObject<IPropertyStore> {
public:
    explicit PropertyStore(const EndpointInfo& e)
    {
        text(PKEY_Device_FriendlyName, e.friendlyName);
        text(PKEY_Device_DeviceDesc, e.connectorName);
        text(PKEY_DeviceInterface_FriendlyName, e.deviceDescription);
        PROPVARIANT v;
        PropVariantInit(&v);
        v.vt = VT_UI4;
        v.ulVal = LineLevel;
        // The vector takes a shallow copy. Reusing v for the next value is fine because an integer
        // variant owns no memory.
        values_.push_back({PKEY_AudioEndpoint_FormFactor, v});
        v.vt = VT_BLOB;
        v.blob.cbSize = sizeof e.format;
        v.blob.pBlobData = static_cast<BYTE*>(CoTaskMemAlloc(sizeof e.format));
        if (v.blob.pBlobData)
            std::memcpy(v.blob.pBlobData, &e.format, sizeof e.format);
        // Ownership of the blob passes to the stored copy, so v must not be cleared here or the
        // memory would be freed twice.
        values_.push_back({PKEY_AudioEngine_DeviceFormat, v});
    }
    ~PropertyStore() override
    {
        for (auto& [key, value] : values_)
            PropVariantClear(&value);
    }

    HRESULT STDMETHODCALLTYPE GetCount(DWORD* cProps) override
    {
        return giveOut(cProps, DWORD(values_.size()));
    }
    HRESULT STDMETHODCALLTYPE GetAt(DWORD iProp, PROPERTYKEY* pkey) override
    {
        if (!pkey)
            return E_POINTER;
        // The constructor stores five entries, so indexes 0 to 4 are valid.
        if (iProp >= values_.size())
            return E_INVALIDARG;
        *pkey = values_[iProp].first;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* pv) override
    {
        if (!pv)
            return E_POINTER;
        PropVariantInit(pv);
        // PropVariantCopy duplicates strings and blobs; the caller releases its copy with
        // PropVariantClear.
        for (const auto& [k, value] : values_)
            if (k == key)
                return PropVariantCopy(pv, &value);
        return S_OK;  // not held: VT_EMPTY
    }
    // The store is opened for reading only.
    HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY, REFPROPVARIANT) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE Commit() override { return STG_E_ACCESSDENIED; }

private:
    void text(const PROPERTYKEY& key, const std::u16string& s)
    {
        PROPVARIANT v;
        PropVariantInit(&v);
        v.vt = VT_LPWSTR;
        // A string that could not be allocated stays listed as VT_EMPTY, so the count and the
        // indexes do not shift.
        if (FAILED(taskString(s, &v.pwszVal)))
            v.vt = VT_EMPTY;
        values_.push_back({key, v});
    }
    std::vector<std::pair<PROPERTYKEY, PROPVARIANT>> values_;
};

// Both interfaces answer from one shared, read-only endpoint description. The ID and data flow can
// still be read after the device is gone, while Activate and GetState check for its presence each
// time.
class Device final : public ComObject<IMMDevice, IMMEndpoint> {
public:
    explicit Device(std::shared_ptr<const EndpointInfo> e) : e_(std::move(e)) {}

    HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD dwClsCtx, PROPVARIANT* pActivationParams,
                                       void** ppInterface) override
    {
        if (!ppInterface)
            return E_POINTER;
        *ppInterface = nullptr;
        if (pActivationParams && pActivationParams->vt != VT_EMPTY)
            return E_INVALIDARG;
        // A bit test, so a combined mask such as CLSCTX_ALL passes as long as it includes the
        // in-process server.
        if (!(dwClsCtx & CLSCTX_INPROC_SERVER))
            return REGDB_E_CLASSNOTREG;
        // Checked before the interface is looked at, so an absent device gives this error even for
        // an unsupported IID.
        if (!present(*e_))
            return AUDCLNT_E_DEVICE_INVALIDATED;
        // The new object starts with one reference, QueryInterface makes it two and handOut drops
        // one, leaving the caller with exactly one.
        if (iid == IID_IAudioClient)
            return handOut(newAudioClient(e_), iid, ppInterface);
        if (iid == IID_IAudioEndpointVolume)
            return handOut(newEndpointVolume(e_), iid, ppInterface);
        if (iid == IID_IAudioMeterInformation)
            return handOut(newMeterInformation(e_), iid, ppInterface);
        if (iid == IID_IDeviceTopology)
            return handOut(newEndpointTopology(e_), iid, ppInterface);
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD stgmAccess, IPropertyStore** ppProperties) override
    {
        if (!ppProperties)
            return E_POINTER;
        *ppProperties = nullptr;
        // STGM_READ is zero, so it cannot be tested as a bit. The whole value is compared, and
        // read mode combined with any other flag ends as E_INVALIDARG.
        if (stgmAccess != STGM_READ)
            return stgmAccess == STGM_WRITE || stgmAccess == STGM_READWRITE ? E_ACCESSDENIED : E_INVALIDARG;
        *ppProperties = new PropertyStore(*e_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR* ppstrId) override { return taskString(e_->id, ppstrId); }
    HRESULT STDMETHODCALLTYPE GetState(DWORD* pdwState) override
    {
        return giveOut(pdwState, present(*e_) ? DEVICE_STATE_ACTIVE : DEVICE_STATE_NOTPRESENT);
    }
    HRESULT STDMETHODCALLTYPE GetDataFlow(EDataFlow* pDataFlow) override
    {
        return giveOut(pDataFlow, e_->flow);
    }

private:
    std::shared_ptr<const EndpointInfo> e_;
};

}  // namespace

// The object starts with a count of one, which belongs to the caller.
IMMDevice* newDevice(std::shared_ptr<const EndpointInfo> endpoint) { return new Device(std::move(endpoint)); }

}  // namespace coreaudio
