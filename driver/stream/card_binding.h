// The binding between a functional device object and the card object that
// serves it. The card attaches itself at the end of its initialisation;
// the adapter detaches it at removal.
#pragma once

#include <wdm.h>

class OstrelCard;

// Null while no card is attached to the device.
OstrelCard* getCard(PDEVICE_OBJECT deviceObject);
// Counts the card among the attached cards. STATUS_INSUFFICIENT_RESOURCES
// when the driver-wide table is full.
NTSTATUS attachCard(OstrelCard* card, PDEVICE_OBJECT deviceObject);
VOID detachCard(PDEVICE_OBJECT deviceObject);
// Forgets the device's binding only if it still names this card (a card
// that goes away while still bound, for instance after a failed start).
VOID detachCardIfBound(OstrelCard* card, PDEVICE_OBJECT deviceObject);

// Driver-wide count of attached cards: one more at each attach, one less
// when an attached card is destroyed. No card is found while it is 0.
LONG attachedCardCount();
VOID countAttachedCardDestroyed();

constexpr ULONG kMaxBoundDevices = 64;
