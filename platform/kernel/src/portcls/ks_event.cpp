// Event routing to the miniport's automation tables and the events a
// handle has enabled.
#include "ks_event.h"

#include "nt/object.h"

namespace ntk {

namespace {

const ULONG kEventTag = PoolTag("PcEv");

// The event item of the request's set and id in the table (any id of the
// set for `anyId`), or null.
const PCEVENT_ITEM* findEvent(const PCAUTOMATION_TABLE* table, const KSEVENT& e, bool anyId = false)
{
    return table ? findAutomationItem(table->Events, table->EventCount, table->EventItemSize, e.Set, e.Id, anyId)
                 : nullptr;
}

// The request lives on this stack, so it is valid only during the call. Without a handler there is
// nothing to undo for REMOVE, which succeeds, while ADD and SUPPORT report that nothing was found.
NTSTATUS callHandler(const PCEVENT_ITEM* item, IMiniport* miniport, PUNKNOWN stream, ULONG node, ULONG verb,
                     PKSEVENT_ENTRY entry, PIRP irp)
{
    if (!item->Handler)
        return verb == PCEVENT_VERB_REMOVE ? STATUS_SUCCESS : STATUS_NOT_FOUND;
    PCEVENT_REQUEST r = {};
    r.MajorTarget = miniport;
    r.MinorTarget = stream;
    r.Node = node;
    r.EventItem = item;
    r.EventEntry = entry;
    r.Verb = verb;
    r.Irp = irp;
    return item->Handler(&r);
}

}  // namespace

// With no miniport given, entries still listed are freed and their objects dereferenced, but no
// handler is called. Owners that want REMOVE sent call clear with the miniport first.
EventList::~EventList() { clear(nullptr); }

NTSTATUS EventList::enable(const MiniportTarget& target, EventCall& call)
{
    const ULONG flags = call.event->Flags;
    // The topology bit only selects the table; the rest is compared for equality, so a combination
    // of types matches none of them.
    const ULONG type = flags & ~ULONG(KSEVENT_TYPE_TOPOLOGY);
    const PCAUTOMATION_TABLE* table = target.table;
    ULONG node = PCFILTER_NODE;
    if (flags & KSEVENT_TYPE_TOPOLOGY) {
        // The dispatcher checked the input only against the smaller KSEVENT; the node id lies
        // beyond it.
        if (call.inputLength < sizeof(KSE_NODE))
            return STATUS_INVALID_BUFFER_SIZE;
        const auto* n = reinterpret_cast<const KSE_NODE*>(call.event);
        const PCFILTER_DESCRIPTOR* d = target.description;
        if (!d || n->NodeId >= d->NodeCount || !d->Nodes || d->NodeSize < sizeof(PCNODE_DESCRIPTOR))
            return STATUS_INVALID_PARAMETER;
        node = n->NodeId;
        auto* nodes = reinterpret_cast<const UCHAR*>(d->Nodes);
        // Steps by the descriptor's own NodeSize, which may be larger than PCNODE_DESCRIPTOR.
        table = reinterpret_cast<const PCNODE_DESCRIPTOR*>(nodes + size_t(node) * d->NodeSize)->AutomationTable;
    }
    // Asks about the set alone, so it is answered before the lookup by id and without calling a
    // handler.
    if (type == KSEVENT_TYPE_SETSUPPORT)
        return findEvent(table, *call.event, true) ? STATUS_SUCCESS : STATUS_NOT_FOUND;
    const PCEVENT_ITEM* item = findEvent(table, *call.event);
    if (!item)
        return STATUS_NOT_FOUND;
    if (type == KSEVENT_TYPE_BASICSUPPORT) {
        if (!(item->Flags & PCEVENT_ITEM_FLAG_BASICSUPPORT))
            return STATUS_NOT_SUPPORTED;
        return callHandler(item, target.miniport, target.stream, node, PCEVENT_VERB_SUPPORT, nullptr, call.irp);
    }
    if (type != KSEVENT_TYPE_ENABLE && type != KSEVENT_TYPE_ONESHOT)
        return STATUS_INVALID_PARAMETER;  // none, several, or a buffered event (not kept here)
    if (!(item->Flags & type))
        return STATUS_INVALID_DEVICE_REQUEST;
    // The length is the one the client gave, so a partly captured record is refused here before
    // its fields are used.
    if (!call.data || call.dataLength < sizeof(KSEVENTDATA))
        return STATUS_INVALID_BUFFER_SIZE;

    // The object to signal: an event handle of the requester, or (a
    // kernel-mode client only) the event object itself.
    // A kernel client's object is its own to keep alive; only a handle's
    // object is referenced here.
    PVOID object = nullptr;
    bool referenced = true;
    // This is the captured copy; later changes to the client's memory cannot alter what was
    // checked.
    const KSEVENTDATA& data = *call.data;
    if (data.NotificationType == KSEVENTF_EVENT_HANDLE) {
        NTSTATUS status = ObReferenceObjectByHandle(data.EventHandle.Event, EVENT_MODIFY_STATE, *ExEventObjectType,
                                                    call.requestor, &object, nullptr);
        if (!NT_SUCCESS(status))
            return status;
    } else if (data.NotificationType == KSEVENTF_EVENT_OBJECT && call.requestor == KernelMode) {
        if (!data.EventObject.Event)
            return STATUS_INVALID_PARAMETER;
        object = data.EventObject.Event;
        referenced = false;
    } else {
        // A user-mode request naming an event object by pointer ends here too, since only a
        // kernel-mode client may pass one.
        return STATUS_INVALID_PARAMETER;
    }

    auto* e = static_cast<Entry*>(ExAllocatePool2(POOL_FLAG_NON_PAGED, sizeof(Entry), kEventTag));
    if (!e) {
        if (referenced)
            ObDereferenceObject(object);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // Links the entry to itself, so that unlinking it later is harmless even if the handler put it
    // in no list.
    InitializeListHead(&e->entry.ListEntry);
    e->entry.Object = object;
    // Kept as the key that disable compares; it is the client's address and is not read through
    // here.
    e->entry.EventData = static_cast<PKSEVENTDATA>(call.clientData);
    e->entry.NotificationType = data.NotificationType;
    e->entry.FileObject = call.file;
    e->entry.Flags = type;
    e->item = item;
    e->node = node;
    e->referenced = referenced;
    // Called without the lock and before the entry is listed, so a refusal only has to drop the
    // reference and free the entry.
    NTSTATUS status = callHandler(item, target.miniport, target.stream, node, PCEVENT_VERB_ADD, &e->entry, call.irp);
    if (!NT_SUCCESS(status)) {
        if (referenced)
            ObDereferenceObject(object);
        ExFreePool(e);
        return status;
    }
    std::lock_guard<std::mutex> guard(lock_);
    entries_.push_back(e);
    return STATUS_SUCCESS;
}

// The entry must already be out of `entries_`. The handler goes first because it is still given
// the entry, and the object must outlive that call.
void EventList::remove(IMiniport* miniport, Entry* e, PIRP irp)
{
    if (miniport)
        callHandler(e->item, miniport, nullptr, e->node, PCEVENT_VERB_REMOVE, &e->entry, irp);  // result ignored
    if (e->referenced)
        ObDereferenceObject(e->entry.Object);
    ExFreePool(e);
}

// Matching entries are moved out under the lock and removed after it is released, so handlers run
// without the lock and no two callers can free the same entry.
NTSTATUS EventList::disable(IMiniport* miniport, PVOID clientData, PIRP irp)
{
    std::vector<Entry*> gone;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto it = entries_.begin(); it != entries_.end();) {
            // Two enables made with the same record are both taken.
            if (!clientData || (*it)->entry.EventData == clientData) {
                gone.push_back(*it);
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Entry* e : gone)
        remove(miniport, e, irp);
    // Disabling everything succeeds even when nothing was enabled; only a named record that
    // matches no entry fails.
    return clientData && gone.empty() ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}

// Handlers called from here get a null Irp.
void EventList::clear(IMiniport* miniport) { disable(miniport, nullptr, nullptr); }

}  // namespace ntk
