// The host's side of handles: the objects a program's handles stand for.
// The machine enters an event for each event handle a program hands over
// (the eventfd it passed over the socket stands behind it); tests enter
// their own KEVENTs.
#pragma once

#include <cstddef>

#include "wdm.h"
#include "nt/object.h"

namespace nthost::ob {

// Called once the handle is closed and the last reference is gone.
typedef void (*ReleaseRoutine)(PVOID object, PVOID context);
// Called after every KeSetEvent of an entered event, at the caller's IRQL
// (DISPATCH_LEVEL from a DPC): the machine writes the program's eventfd here.
typedef void (*SignalRoutine)(PKEVENT event, PVOID context);

// A handle of the process (null: the calling thread's requester,
// PsGetCurrentProcessId) standing for an event.
HANDLE insertEvent(PKEVENT event, ACCESS_MASK granted = EVENT_ALL_ACCESS, HANDLE process = nullptr,
                   ReleaseRoutine release = nullptr, PVOID context = nullptr, SignalRoutine signal = nullptr);
// A handle of an object that is not an event (a file, a thread, ...).
HANDLE insertOther(PVOID object, HANDLE process = nullptr);
// Closes the handle; the object stays until its references are released.
void closeHandle(HANDLE handle, HANDLE process = nullptr);
// References held on an entered object (the handle's own included), 0 when unknown.
size_t references(PVOID object);

}  // namespace nthost::ob
