// IMMDeviceEnumerator and IMMDeviceCollection, and the enumerator's class
// object, registered with COM when the library loads.
#include <map>
#include <mutex>

#include "com_object.h"
#include "objects.h"

namespace coreaudio {

namespace {

// Every endpoint this process has seen, by ID, so that one whose device
// went away is still found (DEVICE_STATE_NOTPRESENT).
std::mutex seenLock;
// The map is allocated once and never deleted, so it remains usable while static objects are
// destroyed at exit. Callers must hold seenLock.
std::map<std::u16string, std::shared_ptr<const EndpointInfo>>& seen()
{
    static auto* m = new std::map<std::u16string, std::shared_ptr<const EndpointInfo>>;
    return *m;
}

struct Listed {
    std::shared_ptr<const EndpointInfo> endpoint;
    DWORD state;
};

// Lists active endpoints first, in the builder's order, then those that went away, in ID order. If
// A and B were seen before and B and C are present now, the result is B, C, A. The devices are
// queried before the lock is taken, so slow drivers don't make other threads wait on it.
std::vector<Listed> snapshot()
{
    Endpoints now = buildEndpoints();
    std::vector<Listed> all;
    std::lock_guard<std::mutex> guard(seenLock);
    for (const auto& e : now) {
        // Replaces an older entry of the same ID, so a device that returns is not listed twice and
        // its newest details are kept.
        seen()[e->id] = e;
        all.push_back({e, DEVICE_STATE_ACTIVE});
    }
    for (const auto& [id, e] : seen()) {
        bool active = false;
        for (const auto& n : now)
            active = active || n->id == id;
        if (!active)
            all.push_back({e, DEVICE_STATE_NOTPRESENT});
    }
    return all;
}

// Holds the endpoints as they were when enumerated; devices that come or go later change neither
// the count nor the indices.
class Collection final : public ComObject<IMMDeviceCollection> {
public:
    explicit Collection(std::vector<Listed> items) : items_(std::move(items)) {}
    HRESULT STDMETHODCALLTYPE GetCount(UINT* pcDevices) override
    {
        return giveOut(pcDevices, UINT(items_.size()));
    }
    HRESULT STDMETHODCALLTYPE Item(UINT nDevice, IMMDevice** ppDevice) override
    {
        if (!ppDevice)
            return E_POINTER;
        *ppDevice = nullptr;
        if (nDevice >= items_.size())
            return E_INVALIDARG;
        *ppDevice = newDevice(items_[nDevice].endpoint);
        return *ppDevice ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::vector<Listed> items_;
};

class Enumerator final : public ComObject<IMMDeviceEnumerator> {
public:
    HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow dataFlow, DWORD dwStateMask,
                                                 IMMDeviceCollection** ppDevices) override
    {
        if (!ppDevices)
            return E_POINTER;
        *ppDevices = nullptr;
        // An empty state mask is refused, as are bits outside the defined states, instead of
        // giving an empty list.
        if (dataFlow < eRender || dataFlow > eAll || dwStateMask == 0 || (dwStateMask & ~DWORD(DEVICE_STATEMASK_ALL)))
            return E_INVALIDARG;
        std::vector<Listed> items;
        // The snapshot belongs to this call alone, so its items can be moved out. If none match,
        // the call still succeeds, with a collection of zero items.
        for (auto& l : snapshot())
            if ((dataFlow == eAll || l.endpoint->flow == dataFlow) && (l.state & dwStateMask))
                items.push_back(std::move(l));
        return (*ppDevices = new Collection(std::move(items))) ? S_OK : E_OUTOFMEMORY;
    }

    // The default endpoint of a flow: the first active one of the enumeration
    // order, for every role (the computer has no user choice to remember).
    HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow dataFlow, ERole role, IMMDevice** ppEndpoint) override
    {
        if (!ppEndpoint)
            return E_POINTER;
        *ppEndpoint = nullptr;
        // eAll is refused here, because a default needs one direction. The role is checked but has
        // no influence on the choice.
        if ((dataFlow != eRender && dataFlow != eCapture) || role < eConsole || role > eCommunications)
            return E_INVALIDARG;
        for (const auto& l : snapshot())
            if (l.state == DEVICE_STATE_ACTIVE && l.endpoint->flow == dataFlow)
                return (*ppEndpoint = newDevice(l.endpoint)) ? S_OK : E_OUTOFMEMORY;
        return E_NOTFOUND;
    }

    HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR pwstrId, IMMDevice** ppDevice) override
    {
        if (!ppDevice || !pwstrId)
            return E_POINTER;
        *ppDevice = nullptr;
        // The comparison is exact, including letter case. Endpoints that went away are found as
        // well, but only if an earlier snapshot in this process saw them.
        for (const auto& l : snapshot())
            if (l.endpoint->id == pwstrId)
                return (*ppDevice = newDevice(l.endpoint)) ? S_OK : E_OUTOFMEMORY;
        return E_NOTFOUND;
    }

    // Notifications are not sent: registering succeeds and nothing is called.
    HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient* pClient) override
    {
        return pClient ? S_OK : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient* pClient) override
    {
        return pClient ? S_OK : E_POINTER;
    }
};

class EnumeratorFactory final : public ComObject<IClassFactory> {
public:
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override
    {
        if (!ppvObject)
            return E_POINTER;
        *ppvObject = nullptr;
        // The enumerator can't be made part of an outer object.
        if (pUnkOuter)
            return CLASS_E_NOAGGREGATION;
        return handOut(new Enumerator, riid, ppvObject);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// Registered once per process, as an in-process server is when it loads.
struct Registration {
    Registration()
    {
        // Runs during static initialization, before any client call into this library.
        // REGCLS_MULTIPLEUSE lets the one factory serve any number of activations. The cookie is
        // not kept, so nothing here revokes the registration.
        auto* factory = new EnumeratorFactory;
        DWORD cookie;
        CoRegisterClassObject(CLSID_MMDeviceEnumerator, static_cast<IClassFactory*>(factory), CLSCTX_INPROC_SERVER,
                              REGCLS_MULTIPLEUSE, &cookie);
        factory->Release();  // the class table holds it
    }
} registration;

}  // namespace

}  // namespace coreaudio

// Made of constants only, so it is set before any constructor runs; Registration can use it
// although it is defined further down. The extern keeps the const visible to other source files.
extern "C" const CLSID CLSID_MMDeviceEnumerator = {0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
