// The bindings live in a small driver-wide table rather than in the device
// extension, which belongs to PortCls.
#include "card_binding.h"

#include <portcls.h>

namespace {

struct Binding {
    PDEVICE_OBJECT device;
    OstrelCard* card;
    IUnknown* reference;  // the card's IUnknown: getCard's references
};

Binding bindings[kMaxBoundDevices];
KSPIN_LOCK bindingLock;  // guards bindings
volatile LONG attachedCards;

_Requires_lock_held_(bindingLock)
Binding* findLocked(PDEVICE_OBJECT device)
{
    for (Binding& b : bindings)
        if (b.device == device)
            return &b;
    return nullptr;
}

}  // namespace

_Use_decl_annotations_
OstrelCard* getCard(PDEVICE_OBJECT deviceObject)
{
    if (!deviceObject)
        return nullptr;
    KIRQL irql;
    KeAcquireSpinLock(&bindingLock, &irql);
    Binding* b = findLocked(deviceObject);
    OstrelCard* card = nullptr;
    if (b) {
        // Under the lock: a detach cannot come between the look-up and the
        // reference, so the card outlives the caller's use of it.
        b->reference->AddRef();
        card = b->card;
    }
    KeReleaseSpinLock(&bindingLock, irql);
    return card;
}

_Use_decl_annotations_
NTSTATUS attachCard(OstrelCard* card, IUnknown* reference, PDEVICE_OBJECT deviceObject)
{
    if (!card || !reference || !deviceObject)
        return STATUS_INVALID_PARAMETER;
    KIRQL irql;
    KeAcquireSpinLock(&bindingLock, &irql);
    Binding* b = findLocked(deviceObject);
    if (!b)
        b = findLocked(nullptr);
    if (b)
        *b = {deviceObject, card, reference};
    KeReleaseSpinLock(&bindingLock, irql);
    if (!b)
        return STATUS_INSUFFICIENT_RESOURCES;
    InterlockedIncrement(&attachedCards);
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
VOID detachCard(PDEVICE_OBJECT deviceObject)
{
    KIRQL irql;
    KeAcquireSpinLock(&bindingLock, &irql);
    if (Binding* b = findLocked(deviceObject))
        *b = {};
    KeReleaseSpinLock(&bindingLock, irql);
}

_Use_decl_annotations_
VOID detachCardIfBound(OstrelCard* card, PDEVICE_OBJECT deviceObject)
{
    KIRQL irql;
    KeAcquireSpinLock(&bindingLock, &irql);
    Binding* b = findLocked(deviceObject);
    if (b && b->card == card)
        *b = {};
    KeReleaseSpinLock(&bindingLock, irql);
}

_Use_decl_annotations_
LONG attachedCardCount() { return InterlockedCompareExchange(&attachedCards, 0, 0); }

_Use_decl_annotations_
VOID countAttachedCardDestroyed() { InterlockedDecrement(&attachedCards); }
