#include "poll_failures.h"

#include "report_error.h"

void PollFailures::failed(const void* poller, const Error& e)
{
    bool show = failing_.isEmpty();
    // Recorded before the box opens: the box's event loop lets the timers
    // fire again, and those failures must find the streak already begun.
    failing_.insert(poller);
    if (show)
        reportError(e);
}
