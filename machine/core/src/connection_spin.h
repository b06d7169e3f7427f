// How a connection's thread waits for its program's next message (a
// request, or the answer to a read, write or mapping in its memory): it
// polls for kRequestSpinUs before it sleeps. Programs answer within a few
// microseconds, and a wake-up on another processor costs many times that;
// the spin ends at its bound, so an idle connection sleeps. At most a share
// of the processors spin at once, none on a fully loaded machine
// (platform/link/README.md).
#pragma once

#include "machinelink/link.h"

namespace machine {

constexpr int kRequestSpinUs = 20;

inline machinelink::Spinners& connectionSpinners()
{
    static machinelink::Spinners spinners(machinelink::Spinners::share());
    return spinners;
}

}  // namespace machine
