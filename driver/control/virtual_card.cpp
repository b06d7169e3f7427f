/*
 * Hands out the power interface with a reference the caller must release, and leaves other
 * requests, null object pointers included, to CUnknown.
 */
#include "virtual_card.h"

VirtualCard::~VirtualCard() { DbgPrint("%s(){%p} : DTOR CALLED", "VirtualCard::~VirtualCard", this); }

NTSTATUS VirtualCard::NonDelegatingQueryInterface(REFIID iid, PVOID* object)
{
    if (object && IsEqualGUID(iid, IID_IAdapterPowerManagement)) {
        *object = static_cast<IAdapterPowerManagement*>(this);
        AddRef();
        return STATUS_SUCCESS;
    }
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}
