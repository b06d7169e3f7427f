// A filter: one per filter handle opened on a subdevice. It answers the
// pin factory and topology properties from the miniport's description,
// routes the rest to the miniport's tables, and creates pins.
#pragma once

#include <vector>

#include "ks_event.h"
#include "ks_object.h"

namespace ntk {

class KsFilter : public KsObject {
public:
    KsFilter(PUNKNOWN port, PortInfo* info);
    NTSTATUS property(PropertyCall& call) override;
    NTSTATUS enableEvent(EventCall& call) override;
    NTSTATUS disableEvent(EventCall& call) override;
    // The handle's events are disabled; the filter stays while pins hold it.
    void close() override;
    KsFilter* asFilter() override { return this; }

    NTSTATUS createPin(PFILE_OBJECT file, const UCHAR* connection, ULONG size);
    // A pin holds its filter; the last of the file and its pins frees it.
    void addRef();
    void release();
    // The pin of that id went away.
    void pinClosed(ULONG pinId);
    ULONG instances(ULONG pinId);

    PortInfo& port() { return *info_; }
    PUNKNOWN portUnknown() { return port_; }

private:
    ~KsFilter() override;

    PUNKNOWN port_;  // the registered identity, referenced
    PortInfo* info_;
    volatile LONG references_ = 1;
    std::mutex lock_;
    std::vector<ULONG> instances_;  // open pins per pin id on this filter
    EventList events_;              // enabled through this handle
};

// The interface categories of a filter: its description's, else the ones
// the port registers by default (a WaveRT filter: audio, real-time, and
// render and/or capture by its streaming pins; a topology filter: audio,
// topology). Returns the count; `out` has room for 4.
ULONG filterCategories(bool waveRT, const PCFILTER_DESCRIPTOR* description, GUID* out, ULONG room);

// The pin descriptor of an id, or null.
const PCPIN_DESCRIPTOR* pinDescriptor(const PCFILTER_DESCRIPTOR* d, ULONG pinId);

}  // namespace ntk
