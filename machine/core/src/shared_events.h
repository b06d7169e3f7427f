// Events a program shares: the eventfd it passed stands behind a KEVENT
// entered in its process's handle table, and every KeSetEvent of that
// KEVENT (the driver's notification) adds 1 to the eventfd, which is how
// the program's wait sees it. The KEVENT and the descriptor go when the
// handle is closed and the driver has let go of the event.
#pragma once

#include "wdm.h"

namespace machine {

// Enters an event for the descriptor in the process's table and takes the
// descriptor (closed on failure). Only an eventfd is taken: anything else
// is STATUS_OBJECT_TYPE_MISMATCH. The handle the driver resolves, or null
// with the status.
HANDLE enterSharedEvent(int fd, int pid, NTSTATUS* status);

}  // namespace machine
