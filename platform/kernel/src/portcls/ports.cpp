// The topology and WaveRT ports: each holds its miniport and the miniport's
// filter description from Init until the port goes away.
#include <mutex>
#include <vector>

#include "ports_internal.h"
#include "wavert_pin.h"

namespace {

// One template implements both port kinds, differing in interface ids and the waveRT flag.
// PcNewPort creates a port, Init binds it to a miniport, and KS code then reaches it through
// PortInfo to borrow the miniport, count open pins and create them. releaseChildren cuts the port
// from its miniport at device removal, after which borrowing returns null. Changes to the miniport
// and description pointers and to the pin counts are made under lock_.
template <typename PortItf, typename MiniportItf>
class Port : public PortItf, public CUnknown, public ntk::PortInfo {
public:
    Port(const GUID& portIid, const GUID& miniportIid, bool waveRT)
        : CUnknown(nullptr), portIid_(portIid), miniportIid_(miniportIid), waveRT_(waveRT)
    {
    }
    ~Port() override
    {
        // Null if releaseChildren already ran, so the reference is dropped just once.
        if (miniport_)
            miniport_->Release();
    }
    DECLARE_STD_UNKNOWN()

    NTSTATUS NonDelegatingQueryInterface(REFIID Iid, PVOID* Object) override
    {
        if (Iid == IID_IPort || Iid == portIid_) {
            *Object = static_cast<PortItf*>(this);
            AddRef();
            return STATUS_SUCCESS;
        }
        if (Iid == ntk::IID_PortInfo) {
            *Object = static_cast<ntk::PortInfo*>(this);  // not referenced: the caller holds the port
            return STATUS_SUCCESS;
        }
        return CUnknown::NonDelegatingQueryInterface(Iid, Object);
    }

    NTSTATUS Init(PDEVICE_OBJECT DeviceObject, PIRP, PUNKNOWN UnknownMiniport, PUNKNOWN UnknownAdapter,
                  PRESOURCELIST ResourceList) override
    {
        PAGED_CODE();
        if (miniport_)
            return STATUS_INVALID_DEVICE_STATE;  // a port is initialised once
        if (!DeviceObject || !UnknownMiniport)
            return STATUS_INVALID_PARAMETER;
        MiniportItf* miniport = nullptr;
        // The reference gained here becomes the one miniport_ holds; the failure path below has to
        // give it back.
        NTSTATUS status = UnknownMiniport->QueryInterface(miniportIid_, reinterpret_cast<PVOID*>(&miniport));
        if (!NT_SUCCESS(status))
            return status;
        // Set before the miniport's Init, which receives this port and may call GetDeviceProperty
        // from inside it.
        deviceObject_ = DeviceObject;
        status = miniport->Init(UnknownAdapter, ResourceList, this);
        if (!NT_SUCCESS(status)) {
            miniport->Release();
            return status;
        }
        PPCFILTER_DESCRIPTOR description = nullptr;
        std::lock_guard<std::mutex> guard(lock_);
        // A miniport that gives no description does not fail Init; description_ stays null and its
        // readers must allow for that.
        if (NT_SUCCESS(miniport->GetDescription(&description)))
            description_ = description;
        // Published last, so referenceMiniport returns null until the miniport has initialised and
        // its description is stored.
        miniport_ = miniport;
        return STATUS_SUCCESS;
    }

    NTSTATUS GetDeviceProperty(DEVICE_REGISTRY_PROPERTY DeviceProperty, ULONG BufferLength, PVOID PropertyBuffer,
                               PULONG ResultLength) override
    {
        if (!deviceObject_)
            return STATUS_INVALID_DEVICE_STATE;
        return PcGetDeviceProperty(deviceObject_, DeviceProperty, BufferLength, PropertyBuffer, ResultLength);
    }

    // ntk::PortInfo
    bool isWaveRT() const override { return waveRT_; }
    const PCFILTER_DESCRIPTOR* description() const override { return description_; }
    void releaseChildren() override
    {
        // The pointer is taken out under the lock but released after it. The release may be the
        // last one and run the miniport's destructor, and lock_ is not recursive. A second call
        // finds null and does nothing.
        MiniportItf* m;
        {
            std::lock_guard<std::mutex> guard(lock_);
            description_ = nullptr;
            m = miniport_;
            miniport_ = nullptr;
        }
        if (m)
            m->Release();
    }
    IMiniport* referenceMiniport(const PCFILTER_DESCRIPTOR** description) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!miniport_)
            return nullptr;
        // Taken under the lock, so releaseChildren cannot drop the port's reference between the
        // null check and this one. The caller must release it.
        miniport_->AddRef();
        *description = description_;
        return miniport_;
    }
    PDEVICE_OBJECT deviceObject() const override { return deviceObject_; }
    bool acquireGlobalInstance(ULONG pinId, ULONG maximum) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The vector grows on demand: the first open of pin 2 makes it three entries long, all
        // zero. Pin ids are not checked against the description here, so callers must pass a valid
        // one.
        if (instances_.size() <= pinId)
            instances_.resize(pinId + 1, 0);
        // Check and increment share one lock hold, so two opens cannot both take the last
        // instance. With a maximum of 1 the second open fails, and a maximum of 0 refuses every
        // open.
        if (instances_[pinId] >= maximum)
            return false;
        ++instances_[pinId];
        return true;
    }
    void releaseGlobalInstance(ULONG pinId) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Unknown pins and zero counts are ignored, which keeps the unsigned count from wrapping.
        // Each successful acquire needs one matching release.
        if (pinId < instances_.size() && instances_[pinId] > 0)
            --instances_[pinId];
    }
    ULONG globalInstances(ULONG pinId) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A pin never opened may have no entry yet and counts as 0.
        return pinId < instances_.size() ? instances_[pinId] : 0;
    }
    NTSTATUS newPin(ntk::KsFilter* filter, IMiniport* miniport, const PCFILTER_DESCRIPTOR* description, ULONG pinId,
                    const KSPIN_CONNECT*, const KSDATAFORMAT* format, ntk::KsObject** pin) override
    {
        if (!waveRT_)
            return STATUS_INVALID_DEVICE_REQUEST;  // a topology filter's pins are bridges
        return ntk::newWaveRTPin(filter, miniport, description, pinId, const_cast<PKSDATAFORMAT>(format), pin);
    }

private:
    // These are references, not copies, so the GUIDs must outlive the port; PcNewPort passes the
    // interface id constants.
    const GUID& portIid_;
    const GUID& miniportIid_;
    bool waveRT_;
    std::mutex lock_;
    MiniportItf* miniport_ = nullptr;
    PDEVICE_OBJECT deviceObject_ = nullptr;
    const PCFILTER_DESCRIPTOR* description_ = nullptr;
    std::vector<ULONG> instances_;  // pins open across the port's filters, per pin id
};

using TopologyPort = Port<IPortTopology, IMiniportTopology>;
using WaveRTPort = Port<IPortWaveRT, IMiniportWaveRT>;

const ULONG kPortTag = PoolTag("PcPt");

}  // namespace

NTSTATUS PcNewPort(PPORT* OutPort, REFCLSID ClassId)
{
    if (!OutPort)
        return STATUS_INVALID_PARAMETER;
    *OutPort = nullptr;
    CUnknown* port;
    if (ClassId == CLSID_PortTopology)
        port = new (NonPagedPoolNx, kPortTag) TopologyPort(IID_IPortTopology, IID_IMiniportTopology, false);
    else if (ClassId == CLSID_PortWaveRT)
        port = new (NonPagedPoolNx, kPortTag) WaveRTPort(IID_IPortWaveRT, IID_IMiniportWaveRT, true);
    else
        return STATUS_NOT_SUPPORTED;
    if (!port)
        return STATUS_INSUFFICIENT_RESOURCES;
    PUNKNOWN unknown = port->NonDelegatingUnknown();
    // A new CUnknown starts with a count of zero. This temporary reference keeps the port alive
    // across the query, and if the query fails, the Release below frees it.
    unknown->AddRef();
    NTSTATUS status = unknown->QueryInterface(IID_IPort, reinterpret_cast<PVOID*>(OutPort));
    unknown->Release();  // the query's reference is the caller's
    return status;
}
