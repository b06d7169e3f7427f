/*
 * Reads and writes named driver nodes through Core Audio on threads of their own, so tests can
 * check a card as a separate client. Each thread enters the multithreaded COM apartment, goes
 * through the active endpoints and picks one by friendly name. From there it follows the
 * endpoint's connector to the topology on the other side and looks for a part by name. A selection
 * word is written to the "Channels selection" node before the target node is accessed.
 */
#include "core_audio_peer.h"

#include <QStringList>

#include <future>
#include <thread>

#include "com_ref.h"
#include "devicetopology.h"
#include "functiondiscoverykeys_devpkey.h"
#include "mmdeviceapi.h"
#include "objbase.h"

namespace {

QString fromWide(LPCWSTR text) { return text ? QString::fromUtf16(reinterpret_cast<const ushort*>(text)) : QString(); }

// Returns an empty string when the property store cannot be opened or the value is not a wide
// string, so such a device matches no named endpoint.
QString friendlyName(IMMDevice* device)
{
    ComRef<IPropertyStore> store;
    if (FAILED(device->OpenPropertyStore(STGM_READ, store.out())))
        return QString();
    PROPVARIANT v;
    PropVariantInit(&v);
    QString name;
    if (SUCCEEDED(store->GetValue(PKEY_Device_FriendlyName, &v)) && v.vt == VT_LPWSTR)
        name = fromWide(v.pwszVal);
    // Frees the string held by the variant; fromWide has already made a deep copy.
    PropVariantClear(&v);
    return name;
}

// Calls visit with a borrowed pointer, valid only during the call because the reference is
// released at the end of each iteration.
template <class F>
void forEachEndpoint(F visit)
{
    ComRef<IMMDeviceEnumerator> enumerator;
    if (FAILED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                                enumerator.outVoid())))
        return;
    for (EDataFlow flow : {eRender, eCapture}) {
        ComRef<IMMDeviceCollection> all;
        UINT n = 0;
        // A failure here ends the whole enumeration, so a render failure also skips the capture
        // endpoints.
        if (FAILED(enumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, all.out())) || FAILED(all->GetCount(&n)))
            return;
        for (UINT i = 0; i < n; ++i) {
            ComRef<IMMDevice> device;
            if (SUCCEEDED(all->Item(i, device.out())))
                visit(device.get());
        }
    }
}

// The device-specific node of that name on the endpoint's card filter.
bool findNode(IMMDevice* device, const QString& name, IDeviceSpecificProperty** node)
{
    ComRef<IDeviceTopology> topology;
    ComRef<IConnector> connector, other;
    ComRef<IPart> part;
    ComRef<IDeviceTopology> filter;
    UINT count = 0;
    // The endpoint's own topology is only a starting point: its connector 0 leads to a connector
    // on the other side, and that part's topology object holds the subunits searched below.
    if (FAILED(device->Activate(IID_IDeviceTopology, CLSCTX_ALL, nullptr, topology.outVoid())) ||
        FAILED(topology->GetConnector(0, connector.out())) || FAILED(connector->GetConnectedTo(other.out())) ||
        FAILED(other->QueryInterface(IID_IPart, part.outVoid())) || FAILED(part->GetTopologyObject(filter.out())) ||
        FAILED(filter->GetSubunitCount(&count)))
        return false;
    for (UINT i = 0; i < count; ++i) {
        ComRef<ISubunit> subunit;
        ComRef<IPart> p;
        LPWSTR wide = nullptr;
        if (FAILED(filter->GetSubunit(i, subunit.out())) || FAILED(subunit->QueryInterface(IID_IPart, p.outVoid())) ||
            FAILED(p->GetName(&wide)))
            return false;
        QString n = fromWide(wide);
        CoTaskMemFree(wide);
        // The first part with the name decides the result; if its activation fails, no later part
        // is tried.
        if (n == name)
            return SUCCEEDED(p->Activate(CLSCTX_ALL, IID_IDeviceSpecificProperty, reinterpret_cast<void**>(node)));
    }
    return false;
}

template <class F>
void onOwnThread(F body)
{
    // Capturing body by reference is valid because the join below keeps the caller's frame alive
    // until the thread ends.
    std::thread t([&] {
        (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        body();
        CoUninitialize();
    });
    t.join();
}

}  // namespace

std::optional<int32_t> peerNode(const QString& endpoint, const QString& node, uint32_t selection,
                                std::optional<int32_t> write)
{
    std::optional<int32_t> result;
    onOwnThread([&] {
        forEachEndpoint([&](IMMDevice* device) {
            // Once one endpoint has given a result, later ones with the same name are skipped;
            // after a failed access the next match is still tried.
            if (result || friendlyName(device) != endpoint)
                return;
            ComRef<IDeviceSpecificProperty> select, target;
            if (!findNode(device, QStringLiteral("Channels selection"), select.out()) ||
                !findNode(device, node, target.out()))
                return;
            uint32_t word = selection;
            if (FAILED(select->SetValue(&word, sizeof word, nullptr)))
                return;
            int32_t value = write.value_or(0);
            DWORD size = sizeof value;
            // A write returns the value passed in, not one read back, so checking what the driver
            // kept takes a second call without write.
            if (write ? SUCCEEDED(target->SetValue(&value, sizeof value, nullptr))
                      : SUCCEEDED(target->GetValue(&value, &size)))
                result = value;
        });
    });
    return result;
}

std::optional<int32_t> peerSelectedRead(const QString& endpoint, const QString& node, uint32_t selection,
                                        const std::function<void()>& between)
{
    std::optional<int32_t> result;
    std::promise<bool> selected;
    std::promise<void> resume;
    // Two promises order the threads: selected tells the caller that the selection is written, and
    // resume holds the peer until between() has returned.
    std::thread peer([&] {
        (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        bool ok = false;
        ComRef<IDeviceSpecificProperty> select, target;
        forEachEndpoint([&](IMMDevice* device) {
            if (ok || friendlyName(device) != endpoint)
                return;
            uint32_t word = selection;
            ok = findNode(device, QStringLiteral("Channels selection"), select.out()) &&
                 findNode(device, node, target.out()) && SUCCEEDED(select->SetValue(&word, sizeof word, nullptr));
        });
        selected.set_value(ok);
        resume.get_future().wait();
        int32_t value = 0;
        DWORD size = sizeof value;
        if (ok && SUCCEEDED(target->GetValue(&value, &size)))
            result = value;
        CoUninitialize();
    });
    if (selected.get_future().get())
        between();
    // Set even when the selection failed and between() was skipped, because the peer waits on it
    // and the join would otherwise never return.
    resume.set_value();
    peer.join();
    return result;
}

QStringList activeEndpointNames()
{
    QStringList names;
    // An endpoint whose name cannot be read still adds an empty entry, so the list keeps one item
    // per visited endpoint.
    onOwnThread([&] { forEachEndpoint([&](IMMDevice* device) { names.append(friendlyName(device)); }); });
    return names;
}
