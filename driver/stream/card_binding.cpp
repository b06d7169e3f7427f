// The bindings live in a small driver-wide table rather than in the device
// extension, which belongs to PortCls.
#include "card_binding.h"

namespace {

// A null device marks a free entry, which is why findLocked(nullptr) returns a free slot.
struct Binding {
    PDEVICE_OBJECT device;
    OstrelCard* card;
};

Binding bindings[kMaxBoundDevices];
KSPIN_LOCK bindingLock;
// Counts cards, not bindings: detaching leaves it alone, and it drops only through
// countAttachedCardDestroyed.
volatile LONG attachedCards;

// The caller must hold bindingLock, and keep it for as long as it uses the returned entry.
Binding* findLocked(PDEVICE_OBJECT device)
{
    for (Binding& b : bindings)
        if (b.device == device)
            return &b;
    return nullptr;
}

}  // namespace

OstrelCard* getCard(PDEVICE_OBJECT deviceObject)
{
    // A null device would match a free entry. The count test avoids the lock while no card is
    // attached.
    if (!deviceObject || attachedCards == 0)
        return nullptr;
    KIRQL irql;
    KeAcquireSpinLock(&bindingLock, &irql);
    Binding* b = findLocked(deviceObject);
    OstrelCard* card = b ? b->card : nullptr;
    KeReleaseSpinLock(&bindingLock, irql);
    return card;
}

NTSTATUS attachCard(OstrelCard* card, PDEVICE_OBJECT deviceObject)
{
    if (!card || !deviceObject)
        return STATUS_INVALID_PARAMETER;
    KIRQL irql;
    KeAcquireSpinLock(&bindingLock, &irql);
    Binding* b = findLocked(deviceObject);
    // Looking for the device's own entry first keeps a device from getting two; a free slot is the
    // second choice.
    if (!b)
        b = findLocked(nullptr);
    if (b) {
        b->device = deviceObject;
        b->card = card;
    }
    KeReleaseSpinLock(&bindingLock, irql);
    if (!b)
        return STATUS_INSUFFICIENT_RESOURCES;
    // On the first attach getCard still answers null until this increment, although the entry is
    // already filled.
    InterlockedIncrement(&attachedCards);
    return STATUS_SUCCESS;
}

VOID detachCard(PDEVICE_OBJECT deviceObject)
{
    KIRQL irql;
    KeAcquireSpinLock(&bindingLock, &irql);
    if (Binding* b = findLocked(deviceObject))
        *b = {};
    KeReleaseSpinLock(&bindingLock, irql);
}

VOID detachCardIfBound(OstrelCard* card, PDEVICE_OBJECT deviceObject)
{
    KIRQL irql;
    KeAcquireSpinLock(&bindingLock, &irql);
    Binding* b = findLocked(deviceObject);
    // The card check keeps a card that goes away late from wiping the binding of its successor on
    // the same device.
    if (b && b->card == card)
        *b = {};
    KeReleaseSpinLock(&bindingLock, irql);
}

LONG attachedCardCount() { return attachedCards; }

VOID countAttachedCardDestroyed() { InterlockedDecrement(&attachedCards); }
