// The object table's side of ObDereferenceObject.
#pragma once

#include "wdm.h"

namespace ntk {

// Releases one reference of an object entered by the host (nthost/object.h);
// false for any other object (a device object).
bool dereferenceTableObject(PVOID object);
// KeSetEvent's notice to the host of an entered event (nthost::ob::SignalRoutine).
void eventSet(PKEVENT event);

}  // namespace ntk
