// What the Core Audio tests do with endpoints through the public API:
// connect to a machine, name and find endpoints, walk to the card's
// topology filter.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "com_ptr.h"
#include "devicetopology.h"
#include "functiondiscoverykeys_devpkey.h"
#include "machine/machine_process.h"
#include "mmdeviceapi.h"
#include "win32/utf.h"

// The machine for this thread's requests, COM on the thread, an enumerator.
inline void connectTo(const machine::testing::MachineProcess& m, ComPtr<IMMDeviceEnumerator>& enumerator)
{
    ASSERT_TRUE(m.ready()) << m.log();
    setenv("OSTREL_MACHINE", m.socketPath().c_str(), 1);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                               enumerator.putVoid()),
              S_OK);
}

inline std::string friendlyName(IMMDevice* d)
{
    ComPtr<IPropertyStore> store;
    EXPECT_EQ(d->OpenPropertyStore(STGM_READ, store.put()), S_OK);
    PROPVARIANT v;
    PropVariantInit(&v);
    EXPECT_EQ(store->GetValue(PKEY_Device_FriendlyName, &v), S_OK);
    EXPECT_EQ(v.vt, VT_LPWSTR);
    std::string name = v.vt == VT_LPWSTR ? win32::toUtf8(v.pwszVal) : "";
    PropVariantClear(&v);
    return name;
}

// The active endpoint of that friendly name.
inline bool findEndpoint(IMMDeviceEnumerator* e, const std::string& name, ComPtr<IMMDevice>& out)
{
    ComPtr<IMMDeviceCollection> c;
    if (FAILED(e->EnumAudioEndpoints(eAll, DEVICE_STATE_ACTIVE, c.put())))
        return false;
    UINT n = 0;
    c->GetCount(&n);
    for (UINT i = 0; i < n; ++i) {
        c->Item(i, out.put());
        if (friendlyName(out.get()) == name)
            return true;
    }
    out.reset();
    return false;
}

// The adapter's topology filter, as the endpoint's connector 0 leads to it.
inline void cardTopology(IMMDevice* d, ComPtr<IDeviceTopology>& out)
{
    ComPtr<IDeviceTopology> endpoint;
    ASSERT_EQ(d->Activate(IID_IDeviceTopology, CLSCTX_ALL, nullptr, endpoint.putVoid()), S_OK);
    ComPtr<IConnector> own, other;
    ASSERT_EQ(endpoint->GetConnector(0, own.put()), S_OK);
    ASSERT_EQ(own->GetConnectedTo(other.put()), S_OK);
    ComPtr<IPart> part;
    ASSERT_EQ(other->QueryInterface(IID_IPart, part.putVoid()), S_OK);
    ASSERT_EQ(part->GetTopologyObject(out.put()), S_OK);
}
