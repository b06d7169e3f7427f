// The per-thread channel selection of a topology filter: a client writes
// "Channels selection" and then accesses a node on the same thread. 32
// threads keep theirs; a 33rd takes the entry used least recently, and the
// thread that loses it starts again from selection 0 / 0.
#pragma once

#include <wdm.h>

struct ThreadSelection {
    HANDLE threadId;
    ULONG inputSelection;   // below 8
    ULONG outputSelection;  // below 8
    ULONG64 lastUse;        // a stamp of the table's counter; 0 = never used
};

class SelectionTable {
public:
    static constexpr ULONG kEntries = 32;

    VOID clear();
    // The calling thread's entry (the caller holds topologyMutex).
    ThreadSelection& lookUp(HANDLE threadId);

private:
    ThreadSelection entries_[kEntries] = {};
    ULONG64 counter_ = 0;
};
