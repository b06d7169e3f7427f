// The process-wide system object: the list of cards and the event
// subscriptions.
#pragma once

#include <cstddef>

#include "quillane/card.h"
#include "quillane/enums.h"
#include "quillane/export.h"
#include "quillane/records.h"

namespace Ostrel {

// An event callback; it runs on the library's event thread.
typedef void (*subCallback_)(fetchReturn_ event);

class QUILLANE_API ISystem {
public:
    virtual ~ISystem() = default;

    // The card at that position; throws std::out_of_range past the end.
    // References stay valid until the next update() or apiClose().
    virtual Card& operator[](size_t index) = 0;
    virtual const Card& operator[](size_t index) const = 0;
    // Finds the cards again and rebuilds the list. Not while the event
    // thread runs: remove every subscription first.
    virtual void update() = 0;
    virtual size_t getAmount() const = 0;
    virtual bool isCardIndexValid(size_t index) const = 0;

    // Event subscriptions. The event thread polls the cards listed when the
    // first subscription starts it; it stops when the last one is removed,
    // also when that happens inside a callback.
    virtual OstrelErrorCode_ subscribe(subProperties_ kind, subCallback_ callback) = 0;
    virtual OstrelErrorCode_ unsubscibe(subProperties_ kind) = 0;
    // Polling period of the event thread, 10 to 5000 ms (default 10).
    virtual OstrelErrorCode_ setEventPollingRate(unsigned long ms) = 0;
    virtual OstrelErrorCode_ getEventPollingRate(unsigned long* ms) const = 0;
    // The indicators are fetched on every n-th card visit (default 10).
    virtual OstrelErrorCode_ setVumetersPollingRate(unsigned long periods) = 0;
    virtual OstrelErrorCode_ getVumetersPollingRate(unsigned long* periods) const = 0;
};

// Opens the system object on the first call (finding the cards) and returns
// the same object afterwards.
QUILLANE_API ISystem& apiOpen();
// Destroys the system object, if any; the next apiOpen() makes a new one.
QUILLANE_API void apiClose();
// The library's version (major, minor, patch, build); InvalidParameter
// when any pointer is null.
QUILLANE_API OstrelErrorCode_ apiVersion(unsigned* major, unsigned* minor, unsigned* patch, unsigned* build);

}  // namespace Ostrel
