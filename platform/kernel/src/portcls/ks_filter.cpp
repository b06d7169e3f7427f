// Filter handles: pin factory and topology properties, routing to the
// miniport, and pin creation.
#include "ks_filter.h"

namespace ntk {

namespace {

// Largest data format a pin creation may carry.
constexpr ULONG kMaxFormatBytes = 4096;

// A wildcard on either side matches any GUID.
bool guidMatch(const GUID& a, const GUID& b)
{
    return a == b || a == KSDATAFORMAT_TYPE_WILDCARD || b == KSDATAFORMAT_TYPE_WILDCARD;
}

// Compares the three GUIDs only. Rates, channels and sample sizes are not looked at, so a match
// here does not yet mean that the miniport supports the format.
bool rangeMatches(const KSDATARANGE& range, const KSDATAFORMAT& format)
{
    return guidMatch(range.MajorFormat, format.MajorFormat) && guidMatch(range.SubFormat, format.SubFormat) &&
           guidMatch(range.Specifier, format.Specifier);
}

// What a filter request sees: the filter, its miniport and description,
// held for the request.
struct FilterCall {
    KsFilter& filter;
    // Borrowed: KsFilter::property holds the reference and drops it after the handler returns.
    IMiniport* miniport;
    // Not null inside the handlers, since property routes to them only when there is a
    // description.
    const PCFILTER_DESCRIPTOR* d;
};

// The pin of a KSP_PIN request, or null with the status.
const PCPIN_DESCRIPTOR* requestedPin(FilterCall& f, PropertyCall& call, ULONG* pinId, NTSTATUS* status)
{
    const KSP_PIN* p = call.input<KSP_PIN>();
    if (!p) {
        *status = STATUS_INVALID_BUFFER_SIZE;
        return nullptr;
    }
    // An id past the last pin gives null: with two pins, ids 0 and 1 are valid and 2 is an invalid
    // parameter. `pinId` is written only once the input is known to be long enough, so callers use
    // it after a non-null result.
    const PCPIN_DESCRIPTOR* pin = pinDescriptor(f.d, p->PinId);
    *status = pin ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
    *pinId = p->PinId;
    return pin;
}

// Writes one ULONG if the client's buffer takes it; otherwise the status from output() is the
// answer.
template <typename T>
NTSTATUS ulongValue(PropertyCall& call, T v)
{
    NTSTATUS status;
    ULONG* out = call.output<ULONG>(&status);
    if (out)
        *out = ULONG(v);
    return status;
}

NTSTATUS pinCTypes(FilterCall& f, PropertyCall& call) { return ulongValue(call, f.d->PinCount); }

NTSTATUS pinDataFlow(FilterCall& f, PropertyCall& call)
{
    ULONG id;
    NTSTATUS status;
    const PCPIN_DESCRIPTOR* pin = requestedPin(f, call, &id, &status);
    return pin ? ulongValue(call, pin->KsPinDescriptor.DataFlow) : status;
}

NTSTATUS pinCommunication(FilterCall& f, PropertyCall& call)
{
    ULONG id;
    NTSTATUS status;
    const PCPIN_DESCRIPTOR* pin = requestedPin(f, call, &id, &status);
    return pin ? ulongValue(call, pin->KsPinDescriptor.Communication) : status;
}

// Both counts share this code: `global` selects the limit and count across the port, otherwise
// those of this filter handle alone.
NTSTATUS pinInstances(FilterCall& f, PropertyCall& call, bool global)
{
    ULONG id;
    NTSTATUS status;
    const PCPIN_DESCRIPTOR* pin = requestedPin(f, call, &id, &status);
    if (!pin)
        return status;
    auto* out = call.output<KSPIN_CINSTANCES>(&status);
    if (!out)
        return status;
    out->PossibleCount = global ? pin->MaxGlobalInstanceCount : pin->MaxFilterInstanceCount;
    out->CurrentCount = global ? f.filter.port().globalInstances(id) : f.filter.instances(id);
    return STATUS_SUCCESS;
}

NTSTATUS pinCInstances(FilterCall& f, PropertyCall& call) { return pinInstances(f, call, false); }
NTSTATUS pinGlobalCInstances(FilterCall& f, PropertyCall& call) { return pinInstances(f, call, true); }

NTSTATUS pinNecessaryInstances(FilterCall& f, PropertyCall& call)
{
    ULONG id;
    NTSTATUS status;
    const PCPIN_DESCRIPTOR* pin = requestedPin(f, call, &id, &status);
    return pin ? ulongValue(call, pin->MinFilterInstanceCount) : status;
}

// Answers with a KSMULTIPLE_ITEM header and the pin's ranges. An empty buffer learns the full
// size, one with room for the header alone gets size and count, and a large enough one gets
// everything.
NTSTATUS pinDataRanges(FilterCall& f, PropertyCall& call)
{
    ULONG id;
    NTSTATUS status;
    const PCPIN_DESCRIPTOR* pin = requestedPin(f, call, &id, &status);
    if (!pin)
        return status;
    const KSPIN_DESCRIPTOR& k = pin->KsPinDescriptor;
    ULONG size = sizeof(KSMULTIPLE_ITEM);
    // Each range is rounded up to 8 bytes so that the next starts aligned. Ranges of 64 and 84
    // bytes take 64 and 88, which with the 8-byte header makes 160.
    for (ULONG i = 0; i < k.DataRangesCount; ++i)
        size += (k.DataRanges[i]->FormatSize + 7) & ~7u;
    auto* h = static_cast<KSMULTIPLE_ITEM*>(call.value);
    // Must come before any write through `h`, which is null for an empty buffer.
    if (call.valueLength == 0) {
        call.information = size;
        return STATUS_BUFFER_OVERFLOW;
    }
    if (call.valueLength < size) {
        if (call.valueLength < sizeof(KSMULTIPLE_ITEM))
            return STATUS_BUFFER_TOO_SMALL;
        h->Size = size;
        h->Count = k.DataRangesCount;
        // Only the header is reported as returned; the full size is in its Size field.
        call.information = sizeof(KSMULTIPLE_ITEM);
        return STATUS_BUFFER_OVERFLOW;
    }
    h->Size = size;
    h->Count = k.DataRangesCount;
    PUCHAR p = reinterpret_cast<PUCHAR>(h + 1);
    for (ULONG i = 0; i < k.DataRangesCount; ++i) {
        ULONG n = k.DataRanges[i]->FormatSize;
        ULONG stride = (n + 7) & ~7u;
        // The buffer still holds what was captured from the client, so the padding after each
        // range is cleared as well.
        RtlZeroMemory(p, stride);
        RtlCopyMemory(p, k.DataRanges[i], n);
        p += stride;
    }
    call.information = size;
    return STATUS_SUCCESS;
}

// The client's ranges follow the KSP_PIN as a KSMULTIPLE_ITEM; the first
// that the miniport intersects with one of the pin's ranges gives the format.
NTSTATUS pinDataIntersection(FilterCall& f, PropertyCall& call)
{
    ULONG id;
    NTSTATUS status;
    const PCPIN_DESCRIPTOR* pin = requestedPin(f, call, &id, &status);
    if (!pin)
        return status;
    ULONG offset = sizeof(KSP_PIN);
    if (call.inputLength < offset + sizeof(KSMULTIPLE_ITEM))
        return STATUS_INVALID_BUFFER_SIZE;
    auto* base = reinterpret_cast<const UCHAR*>(call.property);
    auto* list = reinterpret_cast<const KSMULTIPLE_ITEM*>(base + offset);
    ULONG available = call.inputLength - offset;
    // Size includes the header. Once it is known to fit the input, the loop below can check
    // against Size alone.
    if (list->Size < sizeof(KSMULTIPLE_ITEM) || list->Size > available)
        return STATUS_INVALID_PARAMETER;
    const KSPIN_DESCRIPTOR& k = pin->KsPinDescriptor;
    // Offset from the start of the list. It stays at or below Size at the top of each pass, so the
    // unsigned subtractions below cannot wrap.
    ULONG at = sizeof(KSMULTIPLE_ITEM);
    for (ULONG i = 0; i < list->Count; ++i) {
        if (list->Size - at < sizeof(KSDATARANGE))
            return STATUS_INVALID_PARAMETER;
        // Copied so that the miniport sees an aligned range.
        KSDATARANGE_AUDIO client = {};
        auto* range = reinterpret_cast<const KSDATARANGE*>(reinterpret_cast<const UCHAR*>(list) + at);
        ULONG rangeSize = range->FormatSize;
        // The range's own size comes from the client and must lie within what is left of the list.
        if (rangeSize < sizeof(KSDATARANGE) || rangeSize > list->Size - at)
            return STATUS_INVALID_PARAMETER;
        // A shorter range leaves the remaining audio fields zero, and a longer one is cut to
        // KSDATARANGE_AUDIO. FormatSize is then set to the copied length, so the miniport is not
        // told of bytes beyond the copy.
        RtlCopyMemory(&client, range, rangeSize < sizeof client ? rangeSize : sizeof client);
        client.DataRange.FormatSize = rangeSize < sizeof client ? rangeSize : ULONG(sizeof client);
        for (ULONG r = 0; r < k.DataRangesCount; ++r) {
            PKSDATARANGE mine = k.DataRanges[r];
            if (!rangeMatches(*mine, client.DataRange))
                continue;
            ULONG resultLength = 0;
            // An empty client buffer is passed on as length zero with a null pointer, and the
            // miniport answers through resultLength.
            status = f.miniport->DataRangeIntersection(id, &client.DataRange, mine, call.valueLength,
                                                       call.valueLength ? call.value : nullptr, &resultLength);
            // Only these two statuses move on to the next pair of ranges. Any other, a failure
            // included, ends the search and goes back to the client.
            if (status == STATUS_NO_MATCH || status == STATUS_NOT_IMPLEMENTED)
                continue;
            // The length is kept for an overflow as well, since it tells the client how large a
            // buffer to bring.
            call.information = NT_SUCCESS(status) || status == STATUS_BUFFER_OVERFLOW ? resultLength : 0;
            return status;
        }
        at += (rangeSize + 7) & ~7u;
        // The last range may come without its padding. With Size 92 and one range of 84 bytes, the
        // offset goes from 8 to 96, past the end, and the loop must stop before the next
        // subtraction wraps.
        if (at > list->Size)
            break;
    }
    return STATUS_NO_MATCH;
}

NTSTATUS pinCategory(FilterCall& f, PropertyCall& call)
{
    ULONG id;
    NTSTATUS status;
    const PCPIN_DESCRIPTOR* pin = requestedPin(f, call, &id, &status);
    if (!pin)
        return status;
    // A pin without a category is reported before the output buffer is looked at.
    if (!pin->KsPinDescriptor.Category)
        return STATUS_NOT_FOUND;
    GUID* out = call.output<GUID>(&status);
    if (out)
        *out = *pin->KsPinDescriptor.Category;
    return status;
}

// The pin's name GUID, else its category, bound to a display name by the
// installation data.
NTSTATUS pinName(FilterCall& f, PropertyCall& call)
{
    ULONG id;
    NTSTATUS status;
    const PCPIN_DESCRIPTOR* pin = requestedPin(f, call, &id, &status);
    if (!pin)
        return status;
    const KSPIN_DESCRIPTOR& k = pin->KsPinDescriptor;
    if (k.Name) {
        status = nameOfGuid(call, *k.Name);
        // Only a GUID with no name bound falls through to the category; success and buffer size
        // statuses are final.
        if (status != STATUS_NOT_FOUND)
            return status;
    }
    return k.Category ? nameOfGuid(call, *k.Category) : STATUS_NOT_FOUND;
}

// Finds the pin wired to this one on another subdevice, and returns that pin's id with the
// symbolic link of its filter.
NTSTATUS pinPhysicalConnection(FilterCall& f, PropertyCall& call)
{
    ULONG id;
    NTSTATUS status;
    if (!requestedPin(f, call, &id, &status))
        return status;
    std::u16string other;
    ULONG otherPin = 0;
    PDEVICE_OBJECT device = f.filter.port().deviceObject();
    if (!physicalConnection(device, f.filter.portUnknown(), id, &other, &otherPin))
        return STATUS_NOT_FOUND;
    std::u16string link = subdeviceLink(device, other);
    // Counted from the offset of the name rather than the size of the structure, whose
    // one-character array would be counted twice. The added one is the terminator, so a link of 20
    // characters needs 42 bytes for its name.
    ULONG size = ULONG(offsetof(KSPIN_PHYSICALCONNECTION, SymbolicLinkName) + (link.size() + 1) * sizeof(WCHAR));
    auto* out = static_cast<KSPIN_PHYSICALCONNECTION*>(call.output(size, &status));
    if (!out)
        return status;
    out->Size = size;
    out->Pin = otherPin;
    RtlCopyMemory(out->SymbolicLinkName, link.c_str(), (link.size() + 1) * sizeof(WCHAR));
    return STATUS_SUCCESS;
}

NTSTATUS topologyCategories(FilterCall& f, PropertyCall& call)
{
    // Four entries hold the largest default set: audio, realtime, render and capture.
    GUID list[4];
    ULONG n = filterCategories(f.filter.port().isWaveRT(), f.d, list, 4);
    // Categories given by the descriptor are returned straight from it, so the room of the local
    // list does not limit them.
    const GUID* source = f.d->CategoryCount ? f.d->Categories : list;
    if (f.d->CategoryCount)
        n = f.d->CategoryCount;
    return multipleItem(call, n, sizeof(GUID), false, [&](ULONG i, PUCHAR p) { RtlCopyMemory(p, &source[i], sizeof(GUID)); });
}

// The index is not checked here; callers keep it below NodeCount. The step is NodeSize, as the
// miniport's records may be longer than PCNODE_DESCRIPTOR.
const PCNODE_DESCRIPTOR* nodeAt(const PCFILTER_DESCRIPTOR* d, ULONG i)
{
    return reinterpret_cast<const PCNODE_DESCRIPTOR*>(reinterpret_cast<const UCHAR*>(d->Nodes) + size_t(i) * d->NodeSize);
}

NTSTATUS topologyNodes(FilterCall& f, PropertyCall& call)
{
    // A missing table, or records too short to read, are reported as a filter with no nodes.
    ULONG n = f.d->Nodes && f.d->NodeSize >= sizeof(PCNODE_DESCRIPTOR) ? f.d->NodeCount : 0;
    return multipleItem(call, n, sizeof(GUID), false, [&](ULONG i, PUCHAR p) {
        const GUID* type = nodeAt(f.d, i)->Type;
        // A node without a type still takes its place in the list, because a node's position is
        // its id.
        if (type)
            RtlCopyMemory(p, type, sizeof(GUID));
    });
}

NTSTATUS topologyConnections(FilterCall& f, PropertyCall& call)
{
    ULONG n = f.d->Connections ? f.d->ConnectionCount : 0;
    return multipleItem(call, n, sizeof(KSTOPOLOGY_CONNECTION), false, [&](ULONG i, PUCHAR p) {
        const PCCONNECTION_DESCRIPTOR& c = f.d->Connections[i];
        KSTOPOLOGY_CONNECTION k = {c.FromNode, c.FromNodePin, c.ToNode, c.ToNodePin};
        RtlCopyMemory(p, &k, sizeof k);
    });
}

NTSTATUS topologyName(FilterCall& f, PropertyCall& call)
{
    const KSP_NODE* n = call.input<KSP_NODE>();
    if (!n)
        return STATUS_INVALID_BUFFER_SIZE;
    if (!f.d->Nodes || n->NodeId >= f.d->NodeCount)
        return STATUS_INVALID_PARAMETER;
    const PCNODE_DESCRIPTOR* node = nodeAt(f.d, n->NodeId);
    // Same order as for pins: the node's own name first, then its type if no name is bound to that
    // GUID.
    if (node->Name) {
        NTSTATUS status = nameOfGuid(call, *node->Name);
        if (status != STATUS_NOT_FOUND)
            return status;
    }
    return node->Type ? nameOfGuid(call, *node->Type) : STATUS_NOT_FOUND;
}

// The properties the port answers itself, each for GET only. KsFilter::property passes this table
// to routeProperty along with the miniport's automation table. A new handler needs a row here to
// be reached.
const PortItem<FilterCall> kFilterItems[] = {
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_CINSTANCES, KSPROPERTY_TYPE_GET, pinCInstances},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, KSPROPERTY_TYPE_GET, pinCTypes},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_DATAFLOW, KSPROPERTY_TYPE_GET, pinDataFlow},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, KSPROPERTY_TYPE_GET, pinDataRanges},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, KSPROPERTY_TYPE_GET, pinDataIntersection},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_COMMUNICATION, KSPROPERTY_TYPE_GET, pinCommunication},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_GLOBALCINSTANCES, KSPROPERTY_TYPE_GET, pinGlobalCInstances},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_NECESSARYINSTANCES, KSPROPERTY_TYPE_GET, pinNecessaryInstances},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_PHYSICALCONNECTION, KSPROPERTY_TYPE_GET, pinPhysicalConnection},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_CATEGORY, KSPROPERTY_TYPE_GET, pinCategory},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_NAME, KSPROPERTY_TYPE_GET, pinName},
    {&KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CATEGORIES, KSPROPERTY_TYPE_GET, topologyCategories},
    {&KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NODES, KSPROPERTY_TYPE_GET, topologyNodes},
    {&KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CONNECTIONS, KSPROPERTY_TYPE_GET, topologyConnections},
    {&KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NAME, KSPROPERTY_TYPE_GET, topologyName},
};

// A pin that lists no interfaces takes the two standard streaming ones. Once it lists any, only
// those count and the defaults no longer apply.
bool interfaceAccepted(const KSPIN_DESCRIPTOR& k, const KSPIN_INTERFACE& i)
{
    if (k.InterfacesCount == 0)
        return i.Set == KSINTERFACESETID_Standard &&
               (i.Id == KSINTERFACE_STANDARD_STREAMING || i.Id == KSINTERFACE_STANDARD_LOOPED_STREAMING);
    for (ULONG n = 0; n < k.InterfacesCount; ++n)
        if (k.Interfaces[n].Set == i.Set && k.Interfaces[n].Id == i.Id)
            return true;
    return false;
}

// Same rule as for interfaces: the standard any-instance medium is the default only for a pin that
// lists none.
bool mediumAccepted(const KSPIN_DESCRIPTOR& k, const KSPIN_MEDIUM& m)
{
    if (k.MediumsCount == 0)
        return m.Set == KSMEDIUMSETID_Standard && m.Id == KSMEDIUM_TYPE_ANYINSTANCE;
    for (ULONG n = 0; n < k.MediumsCount; ++n)
        if (k.Mediums[n].Set == m.Set && k.Mediums[n].Id == m.Id)
            return true;
    return false;
}

}  // namespace

// The bounds check for every pin id that comes from a client. Null means no description, no pins,
// an id out of range, or records shorter than PCPIN_DESCRIPTOR. Pin 2 lies 2 * PinSize bytes into
// the table.
const PCPIN_DESCRIPTOR* pinDescriptor(const PCFILTER_DESCRIPTOR* d, ULONG pinId)
{
    if (!d || !d->Pins || pinId >= d->PinCount || d->PinSize < sizeof(PCPIN_DESCRIPTOR))
        return nullptr;
    return reinterpret_cast<const PCPIN_DESCRIPTOR*>(reinterpret_cast<const UCHAR*>(d->Pins) + size_t(pinId) * d->PinSize);
}

// Returns how many categories were written to `out`, at most `room`; further ones are dropped
// without an error.
ULONG filterCategories(bool waveRT, const PCFILTER_DESCRIPTOR* d, GUID* out, ULONG room)
{
    ULONG n = 0;
    // Skips a GUID already present, so several pins of one direction add their category once.
    auto add = [&](const GUID& g) {
        for (ULONG i = 0; i < n; ++i)
            if (out[i] == g)
                return;
        if (n < room)
            out[n++] = g;
    };
    // Categories in the descriptor replace the defaults below instead of adding to them.
    if (d && d->CategoryCount && d->Categories) {
        for (ULONG i = 0; i < d->CategoryCount; ++i)
            add(d->Categories[i]);
        return n;
    }
    add(KSCATEGORY_AUDIO);
    if (!waveRT) {
        add(KSCATEGORY_TOPOLOGY);
        return n;
    }
    add(KSCATEGORY_REALTIME);
    // Without a description the loop does not run, and a WaveRT filter keeps just audio and
    // realtime.
    for (ULONG i = 0; d && i < d->PinCount; ++i) {
        const PCPIN_DESCRIPTOR* pin = pinDescriptor(d, i);
        // Only sink pins, the ones that clients open, tell the direction; bridge pins to the
        // hardware are passed over.
        if (!pin || pin->KsPinDescriptor.Communication != KSPIN_COMMUNICATION_SINK)
            continue;
        // Data flowing into the filter is playback. Two render sinks and one capture sink give
        // audio, realtime, render and capture.
        add(pin->KsPinDescriptor.DataFlow == KSPIN_DATAFLOW_IN ? KSCATEGORY_RENDER : KSCATEGORY_CAPTURE);
    }
    return n;
}

// The port is kept alive until the destructor releases it. No separate reference is taken here for
// `info`.
KsFilter::KsFilter(PUNKNOWN port, PortInfo* info) : port_(port), info_(info) { port_->AddRef(); }

KsFilter::~KsFilter() { port_->Release(); }

void KsFilter::addRef() { InterlockedIncrement(&references_); }

// May delete the filter, so a caller must not touch it after giving up its reference.
void KsFilter::release()
{
    if (InterlockedDecrement(&references_) == 0)
        delete this;
}

// Ends the handle, not necessarily the object: pins hold references of their own, so the filter
// may outlive its file object. Events are cleared first, while the filter is certain to exist.
void KsFilter::close()
{
    const PCFILTER_DESCRIPTOR* d = nullptr;
    IMiniport* miniport = info_->referenceMiniport(&d);
    events_.clear(miniport);  // a removed device's miniport gets no REMOVE
    if (miniport)
        miniport->Release();
    release();
}

NTSTATUS KsFilter::enableEvent(EventCall& call)
{
    const PCFILTER_DESCRIPTOR* d = nullptr;
    IMiniport* miniport = info_->referenceMiniport(&d);
    // Null means that the miniport is gone; otherwise the reference taken here keeps it alive
    // through the handler call.
    if (!miniport)
        return STATUS_DEVICE_REMOVED;
    // No stream, as this is a filter handle. The table is the filter's own; enable switches to a
    // node's table for a topology request.
    MiniportTarget target{miniport, nullptr, d, d ? d->AutomationTable : nullptr};
    NTSTATUS status = d ? events_.enable(target, call) : STATUS_NOT_FOUND;
    miniport->Release();
    return status;
}

NTSTATUS KsFilter::disableEvent(EventCall& call)
{
    const PCFILTER_DESCRIPTOR* d = nullptr;
    IMiniport* miniport = info_->referenceMiniport(&d);
    // Unlike enabling, this goes ahead without a miniport: the entries are still freed, only no
    // REMOVE is sent.
    NTSTATUS status = events_.disable(miniport, call.clientData, call.irp);
    if (miniport)
        miniport->Release();
    return status;
}

ULONG KsFilter::instances(ULONG pinId)
{
    std::lock_guard<std::mutex> guard(lock_);
    // The vector is sized by the first pin creation that gets as far as counting; before that
    // every pin has zero instances.
    return pinId < instances_.size() ? instances_[pinId] : 0;
}

// Gives back the two counts that createPin took, so it must run once for each pin created. The
// port's count is released after the filter's lock is dropped.
void KsFilter::pinClosed(ULONG pinId)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (pinId < instances_.size() && instances_[pinId] > 0)
            --instances_[pinId];
    }
    info_->releaseGlobalInstance(pinId);
}

// Holds the miniport for the whole request. The port's own items and the miniport's table are both
// handed to routeProperty.
NTSTATUS KsFilter::property(PropertyCall& call)
{
    const PCFILTER_DESCRIPTOR* d = nullptr;
    IMiniport* miniport = info_->referenceMiniport(&d);
    if (!miniport)
        return STATUS_DEVICE_REMOVED;
    FilterCall f{*this, miniport, d};
    MiniportTarget target{miniport, nullptr, d, d ? d->AutomationTable : nullptr};
    NTSTATUS status = d ? routeProperty(f, kFilterItems, ARRAYSIZE(kFilterItems), target, call) : STATUS_NOT_FOUND;
    miniport->Release();
    return status;
}

// Creates a pin from the connection and format bytes of the file name. Sizes are checked first,
// then the pin, interface and medium, then the format, then the instance limits, and last newPin
// builds the object. The file object is changed only on success.
NTSTATUS KsFilter::createPin(PFILE_OBJECT file, const UCHAR* bytes, ULONG size)
{
    if (size < sizeof(KSPIN_CONNECT) + sizeof(KSDATAFORMAT))
        return STATUS_INVALID_BUFFER_SIZE;
    KSPIN_CONNECT connect;
    // Copied out because the bytes sit inside a UTF-16 name and may be only 2-byte aligned.
    RtlCopyMemory(&connect, bytes, sizeof connect);
    KSDATAFORMAT header;
    RtlCopyMemory(&header, bytes + sizeof connect, sizeof header);
    ULONG formatSize = header.FormatSize;
    // The subtraction cannot wrap after the size check above. A format shorter than the remaining
    // bytes is accepted, which allows for the byte that pads an odd length.
    if (formatSize < sizeof(KSDATAFORMAT) || formatSize > size - sizeof(KSPIN_CONNECT))
        return STATUS_INVALID_BUFFER_SIZE;
    if (formatSize > kMaxFormatBytes)
        return STATUS_INVALID_PARAMETER;
    const PCFILTER_DESCRIPTOR* d = nullptr;
    IMiniport* miniport = info_->referenceMiniport(&d);
    if (!miniport)
        return STATUS_DEVICE_REMOVED;
    // From here on there are no early returns: each step runs only while the status is good, so
    // the end can undo what was taken and release the miniport.
    NTSTATUS status = STATUS_SUCCESS;
    const PCPIN_DESCRIPTOR* pin = pinDescriptor(d, connect.PinId);
    if (!pin) {
        status = STATUS_INVALID_PARAMETER;
    } else if (pin->KsPinDescriptor.Communication != KSPIN_COMMUNICATION_SINK &&
               pin->KsPinDescriptor.Communication != KSPIN_COMMUNICATION_BOTH) {
        status = STATUS_INVALID_DEVICE_REQUEST;  // bridges and sources are not opened by clients
    } else if (connect.PinToHandle) {
        status = STATUS_NOT_SUPPORTED;  // pins are not connected to pins here
    } else if (!interfaceAccepted(pin->KsPinDescriptor, connect.Interface) ||
               !mediumAccepted(pin->KsPinDescriptor, connect.Medium)) {
        status = STATUS_NO_MATCH;
    }
    // The format: aligned, zero-padded to the largest wave format, so that a
    // miniport may read the extensible part of a shorter one safely.
    ULONG room = formatSize > sizeof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE) ? formatSize
                                                                          : ULONG(sizeof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE));
    // ExAllocatePool2 returns zeroed memory, which provides the padding. An 82-byte format,
    // KSDATAFORMAT with a WAVEFORMATEX, gets 104 bytes. The allocation is made even after a failed
    // check and is freed at the end.
    auto* format = static_cast<PKSDATAFORMAT>(ExAllocatePool2(POOL_FLAG_NON_PAGED, room, PoolTag("PcFm")));
    if (NT_SUCCESS(status) && !format)
        status = STATUS_INSUFFICIENT_RESOURCES;
    if (NT_SUCCESS(status)) {
        RtlCopyMemory(format, bytes + sizeof connect, formatSize);
        // One matching range is enough; a pin that lists no ranges accepts no format.
        bool matched = false;
        for (ULONG r = 0; r < pin->KsPinDescriptor.DataRangesCount; ++r)
            matched = matched || rangeMatches(*pin->KsPinDescriptor.DataRanges[r], *format);
        if (!matched)
            status = STATUS_NO_MATCH;
        // A wave format's own size must fit in the data format.
        const ULONG waveAt = sizeof(KSDATAFORMAT);
        // A format too short to hold a WAVEFORMATEX skips this check and is passed on to newPin as
        // it is.
        if (NT_SUCCESS(status) && format->Specifier == KSDATAFORMAT_SPECIFIER_WAVEFORMATEX &&
            formatSize >= waveAt + sizeof(WAVEFORMATEX)) {
            auto* wave = reinterpret_cast<const WAVEFORMATEX*>(reinterpret_cast<PUCHAR>(format) + waveAt);
            // With cbSize 22 the format needs 64 + 18 + 22 = 104 bytes, so an 82-byte one claiming
            // that is refused.
            if (waveAt + sizeof(WAVEFORMATEX) + wave->cbSize > formatSize)
                status = STATUS_INVALID_PARAMETER;
        }
    }
    // These record which counts were really taken, so that a failure gives back those and no
    // others.
    bool filterCounted = false, globalCounted = false;
    if (NT_SUCCESS(status)) {
        // The limit test and the increment share one hold of the lock, so two creates at once
        // cannot both take the last instance.
        std::lock_guard<std::mutex> guard(lock_);
        // The pin id was checked against PinCount by pinDescriptor, so it is a valid index after
        // this.
        if (instances_.size() < d->PinCount)
            instances_.resize(d->PinCount, 0);
        // With a limit of 1 the first create raises the count from 0 to 1 and the second is
        // refused; a limit of 0 refuses every create.
        if (instances_[connect.PinId] >= pin->MaxFilterInstanceCount) {
            status = STATUS_INSUFFICIENT_RESOURCES;
        } else {
            ++instances_[connect.PinId];
            filterCounted = true;
        }
    }
    if (NT_SUCCESS(status)) {
        // The filter's lock is already released here. If the port's limit is reached, the filter's
        // count is given back below.
        if (info_->acquireGlobalInstance(connect.PinId, pin->MaxGlobalInstanceCount))
            globalCounted = true;
        else
            status = STATUS_INSUFFICIENT_RESOURCES;
    }
    KsObject* object = nullptr;
    if (NT_SUCCESS(status))
        status = info_->newPin(this, miniport, d, connect.PinId, &connect, format, &object);
    if (NT_SUCCESS(status)) {
        file->FsContext = object;  // the pin owns the format copy and a reference to this filter
    } else {
        // Undone in the reverse order of taking.
        if (globalCounted)
            info_->releaseGlobalInstance(connect.PinId);
        if (filterCounted) {
            std::lock_guard<std::mutex> guard(lock_);
            --instances_[connect.PinId];
        }
        // On failure the copy still belongs to this method, so newPin must not free it when it
        // fails.
        if (format)
            ExFreePool(format);
    }
    miniport->Release();
    return status;
}

}  // namespace ntk
