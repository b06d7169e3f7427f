#include "topology_describe.h"

namespace {

constexpr ULONG kDescriptionBytes = sizeof(KSPROPERTY_DESCRIPTION);
constexpr ULONG kListHeadBytes = kDescriptionBytes + sizeof(KSPROPERTY_MEMBERSHEADER);
constexpr ULONG kRangeBytes = kListHeadBytes + sizeof(KSPROPERTY_BOUNDS_LONG);

VOID fillDescription(PVOID at, ULONG access, ULONG size, ULONG vt, ULONG lists)
{
    auto* d = static_cast<KSPROPERTY_DESCRIPTION*>(at);
    RtlZeroMemory(d, sizeof *d);
    d->AccessFlags = access;
    d->DescriptionSize = size;
    d->PropTypeSet.Set = KSPROPTYPESETID_General;
    d->PropTypeSet.Id = vt;
    d->PropTypeSet.Flags = 0;
    d->MembersListCount = lists;
    d->Reserved = 0;
}

KSPROPERTY_MEMBERSHEADER* header(PVOID value)
{
    return reinterpret_cast<KSPROPERTY_MEMBERSHEADER*>(static_cast<PUCHAR>(value) + kDescriptionBytes);
}

// From 4 bytes on: the access flags, the description, then the list.
NTSTATUS writeStepped(PPCPROPERTY_REQUEST r, const SteppedRanges& s)
{
    const ULONG size = kListHeadBytes + s.count * ULONG(sizeof(KSPROPERTY_STEPPING_LONG));
    if (!r->Value) {
        r->ValueSize = 0;
        return STATUS_UNSUCCESSFUL;
    }
    if (r->ValueSize < kDescriptionBytes) {
        *static_cast<PULONG>(r->Value) = s.accessFlags;
        r->ValueSize = sizeof(ULONG);
        return STATUS_SUCCESS;
    }
    fillDescription(r->Value, s.accessFlags, size, s.vt, 1);
    if (r->ValueSize < size) {
        r->ValueSize = kDescriptionBytes;
        return STATUS_SUCCESS;
    }
    KSPROPERTY_MEMBERSHEADER* h = header(r->Value);
    h->MembersFlags = KSPROPERTY_MEMBER_STEPPEDRANGES;
    h->MembersSize = sizeof(KSPROPERTY_STEPPING_LONG);
    h->MembersCount = s.count;
    h->Flags = s.memberFlags;
    auto* steps = reinterpret_cast<KSPROPERTY_STEPPING_LONG*>(h + 1);
    for (ULONG i = 0; i < s.count; ++i) {
        steps[i].SteppingDelta = 1;
        steps[i].Reserved = 0;
        steps[i].Bounds.SignedMinimum = s.minimum;
        steps[i].Bounds.SignedMaximum = s.maximum;
    }
    r->ValueSize = size;
    return STATUS_SUCCESS;
}

}  // namespace

_Use_decl_annotations_
NTSTATUS checkValue(PPCPROPERTY_REQUEST r)
{
    PAGED_CODE();
    if (r->ValueSize == 0) {
        r->ValueSize = sizeof(ULONG);
        return STATUS_BUFFER_OVERFLOW;
    }
    if (r->ValueSize < sizeof(ULONG)) {
        r->ValueSize = 0;
        return STATUS_BUFFER_TOO_SMALL;
    }
    if (!r->Value) {
        r->ValueSize = 0;
        return STATUS_UNSUCCESSFUL;
    }
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
NTSTATUS describeRange(PPCPROPERTY_REQUEST r, ULONG vt, ULONG minimum, ULONG maximum)
{
    PAGED_CODE();
    if (r->ValueSize == 0) {
        r->ValueSize = kRangeBytes;
        return STATUS_BUFFER_OVERFLOW;
    }
    if (r->ValueSize < sizeof(ULONG)) {
        r->ValueSize = 0;
        return STATUS_BUFFER_TOO_SMALL;
    }
    if (!r->Value) {
        r->ValueSize = 0;
        return STATUS_UNSUCCESSFUL;
    }
    if (r->ValueSize < kDescriptionBytes) {
        *static_cast<PULONG>(r->Value) = kNodeAccess;
        r->ValueSize = sizeof(ULONG);
        return STATUS_SUCCESS;
    }
    const bool whole = r->ValueSize >= kRangeBytes;
    fillDescription(r->Value, kNodeAccess, kRangeBytes, vt, whole ? 1 : 0);
    if (!whole) {
        r->ValueSize = kDescriptionBytes;
        return STATUS_SUCCESS;
    }
    KSPROPERTY_MEMBERSHEADER* h = header(r->Value);
    h->MembersFlags = KSPROPERTY_MEMBER_RANGES;
    h->MembersSize = sizeof(KSPROPERTY_BOUNDS_LONG);
    h->MembersCount = 1;
    h->Flags = 0;
    auto* bounds = reinterpret_cast<KSPROPERTY_BOUNDS_LONG*>(h + 1);
    bounds->UnsignedMinimum = minimum;
    bounds->UnsignedMaximum = maximum;
    r->ValueSize = kRangeBytes;
    return STATUS_SUCCESS;
}

_Use_decl_annotations_
NTSTATUS describeChannels(PPCPROPERTY_REQUEST r, const SteppedRanges& s)
{
    PAGED_CODE();
    if (r->ValueSize == 0) {
        r->ValueSize = kListHeadBytes + s.count * ULONG(sizeof(KSPROPERTY_STEPPING_LONG));
        return STATUS_BUFFER_OVERFLOW;
    }
    if (r->ValueSize < sizeof(ULONG)) {
        r->ValueSize = 0;
        return STATUS_BUFFER_TOO_SMALL;
    }
    return writeStepped(r, s);
}

_Use_decl_annotations_
NTSTATUS describeVolume(PPCPROPERTY_REQUEST r, const SteppedRanges& s)
{
    PAGED_CODE();
    if (r->ValueSize < sizeof(ULONG))
        return STATUS_INVALID_DEVICE_REQUEST;
    return writeStepped(r, s);
}
