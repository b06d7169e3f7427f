// Events on KS file objects (IOCTL_KS_ENABLE_EVENT / IOCTL_KS_DISABLE_EVENT):
// the event item found in the miniport's automation tables (the filter's,
// or a node's for KSEVENT_TYPE_TOPOLOGY), its handler called with the
// verbs ADD, REMOVE and SUPPORT, and the events a handle has enabled.
#pragma once

#include <mutex>
#include <vector>

#include "ks_object.h"

namespace ntk {

// An event request, its buffers captured in the layer's memory.
struct EventCall {
    const KSEVENT* event;     // enable: the whole input, at least a KSEVENT
    ULONG inputLength;
    PVOID clientData;         // the client's address of its KSEVENTDATA
    const KSEVENTDATA* data;  // enable: the captured record, or null
    ULONG dataLength;
    PIRP irp;
    PFILE_OBJECT file;
    KPROCESSOR_MODE requestor;
};

// The events enabled on one handle. Each keeps the item and node its
// REMOVE goes to and the referenced event object.
class EventList {
public:
    ~EventList();
    // ENABLE / ONESHOT (an entry added when the handler accepts ADD),
    // BASICSUPPORT (the handler's SUPPORT) and SETSUPPORT.
    NTSTATUS enable(const MiniportTarget& target, EventCall& call);
    // The entry enabled with that record; null: every entry of the handle.
    // STATUS_UNSUCCESSFUL when none was enabled with it. The miniport gets
    // REMOVE unless it is gone (null).
    NTSTATUS disable(IMiniport* miniport, PVOID clientData, PIRP irp);
    // Every entry, at the handle's close.
    void clear(IMiniport* miniport);

private:
    struct Entry {
        KSEVENT_ENTRY entry;
        const PCEVENT_ITEM* item;
        ULONG node;
        bool referenced;  // the object came from a handle
    };
    static void remove(IMiniport* miniport, Entry* e, PIRP irp);

    std::mutex lock_;
    std::vector<Entry*> entries_;
};

}  // namespace ntk
