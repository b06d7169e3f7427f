// Device topologies. An endpoint's own topology has one connector (0),
// joined to the connector pin of the adapter's filter at the endpoint's end;
// an adapter filter's topology has a connector per pin (local ID = the pin
// id) and a subunit per node (local ID = 0x10000 + the node id), named by
// KSPROPERTY_PIN_NAME and KSPROPERTY_TOPOLOGY_NAME.
#include <vector>

#include "com_object.h"
#include "node_requests.h"
#include "objects.h"
#include "win32/utf.h"

namespace coreaudio {

IDeviceSpecificProperty* newDeviceSpecificProperty(SharedHandle filter, ULONG node);

namespace {

// Pin ids must stay below this base, or a pin and a node would share a local ID; GetPartById
// subtracts it again.
constexpr UINT kSubunitIdBase = 0x10000;

// What was read from one open filter. The topology and its parts share it as const, so the handle
// stays open and the pin and node lists stay put until the last of them is gone.
struct FilterData {
    std::string path;
    SharedHandle handle;
    FilterInfo info;
};

// FilterPart keeps a pointer to its topology, and the topology makes FilterParts, so one of the
// two has to be declared ahead. The part's methods that call into the topology are defined after
// both classes.
class FilterTopology;

// A fixed list of parts that owns one reference on each entry.
class PartsList final : public ComObject<IPartsList> {
public:
    // Takes over the references the caller holds; there is no AddRef here, and the destructor
    // releases them.
    explicit PartsList(std::vector<IPart*> parts) : parts_(std::move(parts)) {}
    ~PartsList() override
    {
        for (IPart* p : parts_)
            p->Release();
    }
    HRESULT STDMETHODCALLTYPE GetCount(UINT* pCount) override
    {
        return giveOut(pCount, UINT(parts_.size()));
    }
    HRESULT STDMETHODCALLTYPE GetPart(UINT nIndex, IPart** ppPart) override
    {
        if (!ppPart)
            return E_POINTER;
        *ppPart = nullptr;
        if (nIndex >= parts_.size())
            return E_INVALIDARG;
        // The caller gets a reference of its own, so the part outlives the list if need be.
        parts_[nIndex]->AddRef();
        *ppPart = parts_[nIndex];
        return S_OK;
    }

private:
    std::vector<IPart*> parts_;
};

// A part of an adapter filter: a connector (a pin) or a subunit (a node).
class FilterPart final : public ComObject<IPart, IConnector, ISubunit> {
public:
    FilterPart(FilterTopology* topology, std::shared_ptr<const FilterData> filter, bool isConnector, ULONG index);
    ~FilterPart() override;

    // IConnector and ISubunit are answered only by their own kind of part.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** ppv) override
    {
        // The base is instantiated with both interfaces, so the kind of part has to be checked
        // before the base is asked. A pin refuses ISubunit and a node refuses IConnector, with the
        // output cleared.
        if ((iid == IID_IConnector && !isConnector_) || (iid == IID_ISubunit && isConnector_)) {
            if (ppv)
                *ppv = nullptr;
            return ppv ? E_NOINTERFACE : E_POINTER;
        }
        return ComObject::QueryInterface(iid, ppv);
    }

    // IPart
    HRESULT STDMETHODCALLTYPE GetName(LPWSTR* ppwstrName) override
    {
        if (!ppwstrName)
            return E_POINTER;
        *ppwstrName = nullptr;
        // A pin's name was read together with the filter; a node's is looked up through the open
        // handle on every call. A name that is absent is not treated as an error here.
        std::optional<std::u16string> name =
            isConnector_ ? filter_->info.pins[index_].name : nodeName(filter_->handle->get(), index_);
        return taskString(name.value_or(u""), ppwstrName);
    }
    HRESULT STDMETHODCALLTYPE GetLocalId(UINT* pnId) override
    {
        // Pin 3 has the ID 3 and node 3 has 0x10003. GetPartById does the reverse.
        return giveOut(pnId, isConnector_ ? index_ : kSubunitIdBase + index_);
    }
    HRESULT STDMETHODCALLTYPE GetGlobalId(LPWSTR* ppwstrGlobalId) override
    {
        // The letter tells the kinds apart: on a filter with path P, pin 2 is "P/c2" and node 2 is
        // "P/s2". The connector form must stay the same as in GetConnectorIdConnectedTo, so that
        // programs can match the two strings.
        std::string id = filter_->path + (isConnector_ ? "/c" : "/s") + std::to_string(index_);
        return taskString(win32::toUtf16(id), ppwstrGlobalId);
    }
    HRESULT STDMETHODCALLTYPE GetPartType(PartType* pPartType) override
    {
        return giveOut(pPartType, isConnector_ ? Connector : Subunit);
    }
    HRESULT STDMETHODCALLTYPE GetSubType(GUID* pSubType) override
    {
        return giveOut(pSubType, isConnector_ ? filter_->info.pins[index_].category : filter_->info.nodeTypes[index_]);
    }
    HRESULT STDMETHODCALLTYPE GetControlInterfaceCount(UINT* pCount) override
    {
        // The same condition under which Activate hands out IDeviceSpecificProperty.
        return giveOut(pCount, !isConnector_ && filter_->info.nodeTypes[index_] == KSNODETYPE_DEV_SPECIFIC ? 1 : 0);
    }
    HRESULT STDMETHODCALLTYPE GetControlInterface(UINT, IControlInterface** pp) override
    {
        if (pp)
            *pp = nullptr;
        return pp ? E_NOTIMPL : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE EnumPartsIncoming(IPartsList** ppParts) override { return neighbours(false, ppParts); }
    HRESULT STDMETHODCALLTYPE EnumPartsOutgoing(IPartsList** ppParts) override { return neighbours(true, ppParts); }
    HRESULT STDMETHODCALLTYPE GetTopologyObject(IDeviceTopology** ppTopology) override;
    HRESULT STDMETHODCALLTYPE Activate(DWORD dwClsContext, REFIID refiid, void** ppvObject) override
    {
        if (!ppvObject)
            return E_POINTER;
        *ppvObject = nullptr;
        // The in-process bit has to be among the requested contexts; CLSCTX_ALL contains it.
        if (!(dwClsContext & CLSCTX_INPROC_SERVER))
            return REGDB_E_CLASSNOTREG;
        // The handle is passed as a shared pointer, so the new object can keep the filter open
        // after this part has been released.
        if (!isConnector_ && refiid == IID_IDeviceSpecificProperty &&
            filter_->info.nodeTypes[index_] == KSNODETYPE_DEV_SPECIFIC)
            return handOut(newDeviceSpecificProperty(filter_->handle, index_), refiid, ppvObject);
        return E_NOINTERFACE;
    }
    // Change notifications are not sent; registering them is refused.
    HRESULT STDMETHODCALLTYPE RegisterControlChangeCallback(REFGUID, IControlChangeNotify* p) override
    {
        return p ? E_NOTIMPL : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE UnregisterControlChangeCallback(IControlChangeNotify* p) override
    {
        return p ? E_NOTIMPL : E_POINTER;
    }

    // IConnector
    HRESULT STDMETHODCALLTYPE GetType(ConnectorType* pType) override
    {
        if (!pType)
            return E_POINTER;
        // The methods of IConnector use index_ as a pin number without asking isConnector_; this
        // holds because QueryInterface refuses the interface to nodes. A pin with a recorded link
        // to another filter is Software_IO, one without is Physical_External.
        const PinInfo& p = filter_->info.pins[index_];
        *pType = p.physical ? Software_IO : Physical_External;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataFlow(DataFlow* pFlow) override
    {
        return giveOut(pFlow, filter_->info.pins[index_].dataFlow == KSPIN_DATAFLOW_IN ? In : Out);
    }
    // The connections are the driver's; programs cannot change them.
    HRESULT STDMETHODCALLTYPE ConnectTo(IConnector* p) override { return p ? E_NOTIMPL : E_POINTER; }
    HRESULT STDMETHODCALLTYPE Disconnect() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsConnected(BOOL* pb) override
    {
        return giveOut(pb, filter_->info.pins[index_].physical.has_value());
    }
    HRESULT STDMETHODCALLTYPE GetConnectedTo(IConnector** ppConTo) override;
    HRESULT STDMETHODCALLTYPE GetConnectorIdConnectedTo(LPWSTR* pp) override
    {
        // The pair holds the path of the filter at the other end and the pin there. With pin 3 the
        // result is that path followed by "/c3", which is what GetGlobalId returns for the
        // connector found by GetConnectedTo.
        const auto& physical = filter_->info.pins[index_].physical;
        if (!pp)
            return E_POINTER;
        *pp = nullptr;
        if (!physical)
            return E_NOTFOUND;
        return taskString(physical->first + win32::toUtf16("/c" + std::to_string(physical->second)), pp);
    }
    HRESULT STDMETHODCALLTYPE GetDeviceIdConnectedTo(LPWSTR* pp) override
    {
        const auto& physical = filter_->info.pins[index_].physical;
        if (!pp)
            return E_POINTER;
        *pp = nullptr;
        return physical ? taskString(physical->first, pp) : E_NOTFOUND;
    }

private:
    HRESULT neighbours(bool outgoing, IPartsList** ppParts);

    FilterTopology* topology_;  // referenced
    std::shared_ptr<const FilterData> filter_;
    bool isConnector_;
    // A pin id or a node id, depending on isConnector_; it indexes info.pins or info.nodeTypes
    // accordingly.
    ULONG index_;
};

// The topology of one open adapter filter. Parts are made anew for each request and hold a
// reference on the topology, while the topology keeps none on them, so no cycle arises. Asking
// twice for the same pin gives two objects, which are to be compared by their IDs and not by
// pointer.
class FilterTopology final : public ComObject<IDeviceTopology> {
public:
    explicit FilterTopology(std::shared_ptr<const FilterData> filter) : filter_(std::move(filter)) {}

    // Opens the filter and reads its description once; later changes in the driver's lists are not
    // seen by this object. Returns null if either step fails, otherwise a topology whose one
    // reference belongs to the caller.
    static FilterTopology* open(const std::string& path)
    {
        auto data = std::make_shared<FilterData>();
        data->path = path;
        data->handle = std::make_shared<KsHandle>(KsHandle::open(path));
        if (!data->handle->valid())
            return nullptr;
        auto info = readFilter(data->handle->get());
        if (!info)
            return nullptr;
        // The data must be complete before the next line, since the topology holds it as const.
        data->info = std::move(*info);
        return new FilterTopology(std::move(data));
    }

    // These two take the index as given; GetConnector, GetSubunit and GetPartById check it first.
    // The new part's reference belongs to the caller.
    FilterPart* connector(ULONG pin) { return new FilterPart(this, filter_, true, pin); }
    FilterPart* subunit(ULONG node) { return new FilterPart(this, filter_, false, node); }

    HRESULT STDMETHODCALLTYPE GetConnectorCount(UINT* pCount) override
    {
        return giveOut(pCount, UINT(filter_->info.pins.size()));
    }
    HRESULT STDMETHODCALLTYPE GetConnector(UINT nIndex, IConnector** ppConnector) override
    {
        if (!ppConnector)
            return E_POINTER;
        *ppConnector = nullptr;
        if (nIndex >= filter_->info.pins.size())
            return E_INVALIDARG;
        *ppConnector = connector(nIndex);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSubunitCount(UINT* pCount) override
    {
        return giveOut(pCount, UINT(filter_->info.nodeTypes.size()));
    }
    HRESULT STDMETHODCALLTYPE GetSubunit(UINT nIndex, ISubunit** ppSubunit) override
    {
        if (!ppSubunit)
            return E_POINTER;
        *ppSubunit = nullptr;
        if (nIndex >= filter_->info.nodeTypes.size())
            return E_INVALIDARG;
        *ppSubunit = subunit(nIndex);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPartById(UINT nId, IPart** ppPart) override
    {
        if (!ppPart)
            return E_POINTER;
        *ppPart = nullptr;
        // On a filter with 4 pins and 14 nodes, 0 to 3 are pins and 0x10000 to 0x1000D are nodes;
        // 4 or 0x1000E matches neither and gives E_INVALIDARG. The comparison with the base comes
        // before the subtraction, which would wrap around for a smaller unsigned ID.
        if (nId < filter_->info.pins.size())
            *ppPart = connector(nId);
        else if (nId >= kSubunitIdBase && nId - kSubunitIdBase < filter_->info.nodeTypes.size())
            *ppPart = subunit(nId - kSubunitIdBase);
        return *ppPart ? S_OK : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceId(LPWSTR* pp) override { return taskString(win32::toUtf16(filter_->path), pp); }
    HRESULT STDMETHODCALLTYPE GetSignalPath(IPart* from, IPart* to, BOOL, IPartsList** pp) override
    {
        // Null arguments are reported ahead of E_NOTIMPL, and the output is cleared.
        if (!from || !to || !pp)
            return E_POINTER;
        *pp = nullptr;
        return E_NOTIMPL;
    }

private:
    std::shared_ptr<const FilterData> filter_;
};

FilterPart::FilterPart(FilterTopology* topology, std::shared_ptr<const FilterData> filter, bool isConnector, ULONG index)
    : topology_(topology), filter_(std::move(filter)), isConnector_(isConnector), index_(index)
{
    // Keeps the topology alive for a program that has released it and holds only the part. The
    // destructor gives this reference back.
    topology_->AddRef();
}

FilterPart::~FilterPart() { topology_->Release(); }

HRESULT FilterPart::GetTopologyObject(IDeviceTopology** ppTopology)
{
    if (!ppTopology)
        return E_POINTER;
    topology_->AddRef();
    *ppTopology = topology_;
    return S_OK;
}

// Follows a pin's link by opening the filter at the other end as a new topology and taking the
// connector from there. No recorded link gives E_NOTFOUND, and a filter that cannot be opened or
// read counts as a removed device.
HRESULT FilterPart::GetConnectedTo(IConnector** ppConTo)
{
    if (!ppConTo)
        return E_POINTER;
    *ppConTo = nullptr;
    const auto& physical = filter_->info.pins[index_].physical;
    if (!physical)
        return E_NOTFOUND;
    FilterTopology* other = FilterTopology::open(win32::toUtf8(physical->first));
    if (!other)
        return AUDCLNT_E_DEVICE_INVALIDATED;
    HRESULT hr = E_NOTFOUND;
    UINT count = 0;
    other->GetConnectorCount(&count);
    // A pin number beyond the other filter's pins leaves hr at E_NOTFOUND, where GetConnector
    // would have answered E_INVALIDARG.
    if (physical->second < count)
        hr = other->GetConnector(physical->second, ppConTo);
    // Gives back the reference from open. The connector just handed out holds its own, so the
    // topology lives on through it; without a connector, this destroys the topology and its data.
    other->Release();
    return hr;
}

// Collects the parts one step downstream or upstream by a pass over the filter's connection list.
// The result keeps the order of that list, and a part joined by two connections appears twice.
HRESULT FilterPart::neighbours(bool outgoing, IPartsList** ppParts)
{
    if (!ppParts)
        return E_POINTER;
    *ppParts = nullptr;
    // In the connection list the filter's own edge is written as KSFILTER_NODE, and the pin field
    // then tells which filter pin is meant.
    ULONG self = isConnector_ ? KSFILTER_NODE : index_;
    std::vector<IPart*> parts;
    for (const auto& c : filter_->info.connections) {
        // A pin's connection names the pin; a node's names the node.
        bool fromSelf = c.FromNode == self && (!isConnector_ || c.FromNodePin == index_);
        // For a node the pin field is ignored, so connections at any of its inputs or outputs
        // count.
        bool toSelf = c.ToNode == self && (!isConnector_ || c.ToNodePin == index_);
        if (outgoing ? fromSelf : toSelf) {
            // Takes the far end. For a connection from KSFILTER_NODE pin 0 to node 2 pin 1, pin 0
            // finds subunit 2 as outgoing, and node 2 finds connector 0 as incoming; the node's
            // pin 1 is dropped.
            ULONG node = outgoing ? c.ToNode : c.FromNode, pin = outgoing ? c.ToNodePin : c.FromNodePin;
            parts.push_back(node == KSFILTER_NODE ? topology_->connector(pin) : topology_->subunit(node));
        }
    }
    // No neighbour is reported as E_NOTFOUND, not as an empty list.
    if (parts.empty())
        return E_NOTFOUND;
    *ppParts = new PartsList(std::move(parts));
    return S_OK;
}

// The endpoint's connector 0: joined to the adapter filter's connector pin.
class EndpointConnector final : public ComObject<IConnector, IPart> {
public:
    EndpointConnector(IDeviceTopology* topology, std::shared_ptr<const EndpointInfo> e)
        : topology_(topology), e_(std::move(e))
    {
        // As with FilterPart, the connector keeps its topology alive and releases it in the
        // destructor.
        topology_->AddRef();
    }
    ~EndpointConnector() override { topology_->Release(); }

    HRESULT STDMETHODCALLTYPE GetType(ConnectorType* p) override
    {
        return giveOut(p, Software_Fixed);
    }
    HRESULT STDMETHODCALLTYPE GetDataFlow(DataFlow* p) override
    {
        return giveOut(p, e_->flow == eRender ? In : Out);
    }
    HRESULT STDMETHODCALLTYPE ConnectTo(IConnector* p) override { return p ? E_NOTIMPL : E_POINTER; }
    HRESULT STDMETHODCALLTYPE Disconnect() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsConnected(BOOL* p) override
    {
        // Holds for a removed device as well; the loss shows only in GetConnectedTo.
        return giveOut(p, TRUE);
    }
    HRESULT STDMETHODCALLTYPE GetConnectedTo(IConnector** pp) override
    {
        if (!pp)
            return E_POINTER;
        *pp = nullptr;
        // Tested before the filter is opened, so a device that is gone is reported without a
        // request to it.
        if (!present(*e_))
            return AUDCLNT_E_DEVICE_INVALIDATED;
        FilterTopology* filter = FilterTopology::open(e_->topologyPath);
        if (!filter)
            return AUDCLNT_E_DEVICE_INVALIDATED;
        HRESULT hr = filter->GetConnector(e_->connectorPin, pp);
        // The connector in pp has its own reference on the filter's topology, so open's reference
        // can go. If GetConnector failed, the topology ends here.
        filter->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE GetConnectorIdConnectedTo(LPWSTR* pp) override
    {
        // Put together from the stored endpoint data without opening the filter, so it also
        // answers when the device is absent. It has the form of the filter connector's global ID.
        return taskString(win32::toUtf16(e_->topologyPath + "/c" + std::to_string(e_->connectorPin)), pp);
    }
    HRESULT STDMETHODCALLTYPE GetDeviceIdConnectedTo(LPWSTR* pp) override
    {
        return taskString(win32::toUtf16(e_->topologyPath), pp);
    }

    HRESULT STDMETHODCALLTYPE GetName(LPWSTR* pp) override { return taskString(e_->connectorName, pp); }
    HRESULT STDMETHODCALLTYPE GetLocalId(UINT* p) override
    {
        // The ID that EndpointTopology::GetPartById accepts.
        return giveOut(p, 0);
    }
    HRESULT STDMETHODCALLTYPE GetGlobalId(LPWSTR* pp) override { return taskString(e_->id + u"/c0", pp); }
    HRESULT STDMETHODCALLTYPE GetPartType(PartType* p) override
    {
        return giveOut(p, Connector);
    }
    HRESULT STDMETHODCALLTYPE GetSubType(GUID* p) override
    {
        return giveOut(p, GUID{});
    }
    HRESULT STDMETHODCALLTYPE GetControlInterfaceCount(UINT* p) override
    {
        return giveOut(p, 0);
    }
    HRESULT STDMETHODCALLTYPE GetControlInterface(UINT, IControlInterface** pp) override
    {
        if (pp)
            *pp = nullptr;
        return pp ? E_INVALIDARG : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE EnumPartsIncoming(IPartsList** pp) override
    {
        if (pp)
            *pp = nullptr;
        // The connector is the only part of its topology, so there is nothing next to it in either
        // direction.
        return pp ? E_NOTFOUND : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE EnumPartsOutgoing(IPartsList** pp) override { return EnumPartsIncoming(pp); }
    HRESULT STDMETHODCALLTYPE GetTopologyObject(IDeviceTopology** pp) override
    {
        if (!pp)
            return E_POINTER;
        topology_->AddRef();
        *pp = topology_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Activate(DWORD, REFIID, void** pp) override
    {
        if (pp)
            *pp = nullptr;
        return pp ? E_NOINTERFACE : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE RegisterControlChangeCallback(REFGUID, IControlChangeNotify* p) override
    {
        return p ? E_NOTIMPL : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE UnregisterControlChangeCallback(IControlChangeNotify* p) override
    {
        return p ? E_NOTIMPL : E_POINTER;
    }

private:
    IDeviceTopology* topology_;
    std::shared_ptr<const EndpointInfo> e_;
};

// An endpoint's own topology, answered wholly from the EndpointInfo. The adapter's filter is
// opened only when a program calls GetConnectedTo on the connector.
class EndpointTopology final : public ComObject<IDeviceTopology> {
public:
    explicit EndpointTopology(std::shared_ptr<const EndpointInfo> e) : e_(std::move(e)) {}

    HRESULT STDMETHODCALLTYPE GetConnectorCount(UINT* p) override
    {
        return giveOut(p, 1);
    }
    HRESULT STDMETHODCALLTYPE GetConnector(UINT nIndex, IConnector** pp) override
    {
        if (!pp)
            return E_POINTER;
        *pp = nullptr;
        if (nIndex != 0)
            return E_INVALIDARG;
        *pp = new EndpointConnector(this, e_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSubunitCount(UINT* p) override
    {
        return giveOut(p, 0);
    }
    HRESULT STDMETHODCALLTYPE GetSubunit(UINT, ISubunit** pp) override
    {
        if (pp)
            *pp = nullptr;
        // There are no subunits, so every index is out of range.
        return pp ? E_INVALIDARG : E_POINTER;
    }
    HRESULT STDMETHODCALLTYPE GetPartById(UINT nId, IPart** pp) override
    {
        if (!pp)
            return E_POINTER;
        *pp = nullptr;
        // Connector 0 is the one part there is, and it is made anew here as in GetConnector.
        if (nId != 0)
            return E_INVALIDARG;
        *pp = new EndpointConnector(this, e_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceId(LPWSTR* pp) override { return taskString(e_->id, pp); }
    HRESULT STDMETHODCALLTYPE GetSignalPath(IPart* from, IPart* to, BOOL, IPartsList** pp) override
    {
        if (!from || !to || !pp)
            return E_POINTER;
        *pp = nullptr;
        return E_NOTIMPL;
    }

private:
    std::shared_ptr<const EndpointInfo> e_;
};

}  // namespace

// The caller owns the reference of the returned object.
IDeviceTopology* newEndpointTopology(std::shared_ptr<const EndpointInfo> endpoint)
{
    return new EndpointTopology(std::move(endpoint));
}

}  // namespace coreaudio
