/*
 * Keeps each thread's selection by linear search over a fixed table and recycles the entry with
 * the smallest stamp when a new thread comes.
 */
#include "topology_selection.h"

VOID SelectionTable::clear()
{
    for (ThreadSelection& e : entries_)
        e = {};
    counter_ = 0;
}

ThreadSelection& SelectionTable::lookUp(HANDLE threadId)
{
    ThreadSelection* found = nullptr;
    ThreadSelection* oldest = &entries_[0];
    for (ThreadSelection& e : entries_) {
        if (e.threadId == threadId && e.lastUse != 0) {
            found = &e;
            break;
        }
        if (e.lastUse < oldest->lastUse)
            oldest = &e;  // the first of the smallest stamps; never-used entries have 0
    }
    ThreadSelection& e = found ? *found : *oldest;
    if (!found) {
        e.threadId = threadId;
        e.inputSelection = 0;
        e.outputSelection = 0;
    }
    // The newest entry keeps its stamp, so repeated lookups from one thread do not advance the
    // counter.
    if (e.lastUse == 0 || e.lastUse != counter_)
        e.lastUse = ++counter_;
    return e;
}
