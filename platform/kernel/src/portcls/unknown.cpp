// The aggregation base of PortCls-style objects.
#include "portcls.h"

CUnknown::CUnknown(PUNKNOWN OuterUnknown)
{
    inner_.owner = this;
    outer_ = OuterUnknown ? OuterUnknown : &inner_;
}

CUnknown::~CUnknown() = default;

NTSTATUS CUnknown::Inner::QueryInterface(REFIID Iid, PVOID* Object) { return owner->NonDelegatingQueryInterface(Iid, Object); }
ULONG CUnknown::Inner::AddRef() { return owner->NonDelegatingAddRef(); }
ULONG CUnknown::Inner::Release() { return owner->NonDelegatingRelease(); }

NTSTATUS CUnknown::NonDelegatingQueryInterface(REFIID Iid, PVOID* Object)
{
    if (!Object)
        return STATUS_INVALID_PARAMETER;
    if (IsEqualGUID(Iid, IID_IUnknown)) {
        *Object = NonDelegatingUnknown();
        NonDelegatingAddRef();
        return STATUS_SUCCESS;
    }
    *Object = nullptr;
    return STATUS_INVALID_PARAMETER;
}

ULONG CUnknown::NonDelegatingAddRef() { return ULONG(InterlockedIncrement(&references_)); }

ULONG CUnknown::NonDelegatingRelease()
{
    LONG left = InterlockedDecrement(&references_);
    NT_ASSERT(left >= 0);
    if (left == 0) {
        // Keep the count from reaching zero again while the destructor runs
        // (a destructor that takes and drops a reference of its own).
        references_ = 1;
        delete this;
    }
    return ULONG(left);
}
