// The binding between a functional device object and the card object that
// serves it. The card attaches itself at the end of its initialisation; the
// adapter detaches it at removal, and a card whose start fails detaches
// itself before its last reference goes.
#pragma once

#include <wdm.h>

class OstrelCard;
struct IUnknown;

constexpr ULONG kMaxBoundDevices = 64;

// The card attached to the device with a reference of the caller's (taken
// under the table's lock, released with card->Release()); null while no
// card is attached.
_IRQL_requires_max_(DISPATCH_LEVEL)
_Must_inspect_result_
OstrelCard* getCard(_In_opt_ PDEVICE_OBJECT deviceObject);

// Binds the card to the device. `reference` is the card's IUnknown, through
// which getCard takes its references; the table itself holds none (the
// adapter's reference keeps a bound card alive until it is detached).
// Counts the card among the attached cards. STATUS_INSUFFICIENT_RESOURCES
// when the driver-wide table is full.
_IRQL_requires_max_(DISPATCH_LEVEL)
NTSTATUS attachCard(_In_ OstrelCard* card, _In_ IUnknown* reference, _In_ PDEVICE_OBJECT deviceObject);
_IRQL_requires_max_(DISPATCH_LEVEL)
VOID detachCard(_In_ PDEVICE_OBJECT deviceObject);
// Forgets the device's binding only if it still names this card.
_IRQL_requires_max_(DISPATCH_LEVEL)
VOID detachCardIfBound(_In_ OstrelCard* card, _In_opt_ PDEVICE_OBJECT deviceObject);

// Driver-wide count of attached cards: one more at each attach, one less
// when an attached card is destroyed. No card is found while it is 0.
_IRQL_requires_max_(DISPATCH_LEVEL)
LONG attachedCardCount();
_IRQL_requires_max_(DISPATCH_LEVEL)
VOID countAttachedCardDestroyed();
