/*
 * Describes a control's type, access and range in as much detail as the caller's buffer holds: 4
 * to 39 bytes get the access flags alone, 40 or more the description, and a buffer of full length
 * the member list too. Short or absent buffers are settled before anything is written to them, and
 * the same size check serves plain 4-byte values. Two writers do the rest, one for a single range
 * and one for a list of ranges, and each leaves in ValueSize the bytes it filled.
 */
#include "topology_describe.h"

namespace {

// Each size builds on the one before: 40 bytes, 56 with the list header, 64 with one range.
constexpr ULONG kDescriptionBytes = sizeof(KSPROPERTY_DESCRIPTION);
constexpr ULONG kListHeadBytes = kDescriptionBytes + sizeof(KSPROPERTY_MEMBERSHEADER);
constexpr ULONG kRangeBytes = kListHeadBytes + sizeof(KSPROPERTY_BOUNDS_LONG);

// Needs 40 writable bytes at `at`. `size` is the length of the full description, which can exceed
// what this call returns, so a caller that passed 40 bytes learns from DescriptionSize how much to
// ask for next.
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

// The answer to a buffer of 0 bytes (the size needed) or 1 to 3 (too
// small); false when the buffer has room for an answer.
bool answeredBySize(PPCPROPERTY_REQUEST r, ULONG size, NTSTATUS* status)
{
    // The length is tested before the pointer, so a size query with a null Value gets the overflow
    // answer and not STATUS_UNSUCCESSFUL. *status is written only when the result is true.
    if (r->ValueSize == 0) {
        r->ValueSize = size;
        *status = STATUS_BUFFER_OVERFLOW;
        return true;
    }
    if (r->ValueSize < sizeof(ULONG)) {
        r->ValueSize = 0;
        *status = STATUS_BUFFER_TOO_SMALL;
        return true;
    }
    if (!r->Value) {
        r->ValueSize = 0;
        *status = STATUS_UNSUCCESSFUL;
        return true;
    }
    return false;
}

struct NodeRange {
    ULONG vt;
    ULONG minimum;  // raw 32-bit bounds, signed or not by the type
    ULONG maximum;
};

// Device-specific node kinds 4 to 13.
const NodeRange kNodeRanges[] = {
    {kVtUi4, 0, 0xFFFFFFFF},                                   // KindSelection
    {kVtBool, 0, 0},                                           // KindExternalOutMute
    {kVtI4, ULONG(kMinGain), ULONG(kMaxGain)},                 // KindExternalOutVolume
    {kVtBool, 0, 0},                                           // KindExternalInMute
    {kVtI4, ULONG(kMinAnalogInGain), ULONG(kMaxAnalogInGain)}, // KindAnalogInGain
    {kVtI4, ULONG(kMinGain), ULONG(kMaxGain)},                 // KindExternalInVolume
    {kVtBool, 0, 0},                                           // KindMixerMute
    {kVtI4, ULONG(kMinGain), ULONG(kMaxGain)},                 // KindMixer
    {kVtUi4, 0, 0xFFFFFFFF},                                   // KindClockSources
    {kVtUi4, 0, 0xFFFFFFFF},                                   // KindSamplingRate
};
// Rows are found by kind - KindSelection, so they must stand in the order of the kinds. This
// checks their number, not their order.
static_assert(ARRAYSIZE(kNodeRanges) == KindSamplingRate - KindSelection + 1, "one range per device-specific kind");

// From 4 bytes on: the access flags, the description, then the list.
NTSTATUS writeStepped(PPCPROPERTY_REQUEST r, const SteppedRanges& s)
{
    // With two ranges this is 56 + 2 * 16 = 88: a buffer of 40 to 87 bytes gets the description
    // without the list. The callers have already ruled out a null Value and fewer than 4 bytes,
    // which the flags below need.
    const ULONG size = kListHeadBytes + s.count * ULONG(sizeof(KSPROPERTY_STEPPING_LONG));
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
    // Every entry carries the same bounds; the position in the list stands for the channel.
    for (ULONG i = 0; i < s.count; ++i) {
        steps[i].SteppingDelta = 1;
        steps[i].Reserved = 0;
        steps[i].Bounds.SignedMinimum = s.minimum;
        steps[i].Bounds.SignedMaximum = s.maximum;
    }
    r->ValueSize = size;
    return STATUS_SUCCESS;
}

NTSTATUS describeRange(PPCPROPERTY_REQUEST r, ULONG vt, ULONG minimum, ULONG maximum)
{
    NTSTATUS status;
    if (answeredBySize(r, kRangeBytes, &status))
        return status;
    if (r->ValueSize < kDescriptionBytes) {
        *static_cast<PULONG>(r->Value) = kNodeAccess;
        r->ValueSize = sizeof(ULONG);
        return STATUS_SUCCESS;
    }
    // MembersListCount is 1 only when the list fits, so a caller with 40 to 63 bytes isn't told of
    // a list that it didn't get.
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
    // The unsigned members share storage with the signed ones, so a negative minimum passes
    // through bit for bit: 0xFFFFFFFF reads back as -1 in SignedMinimum.
    bounds->UnsignedMinimum = minimum;
    bounds->UnsignedMaximum = maximum;
    r->ValueSize = kRangeBytes;
    return STATUS_SUCCESS;
}

}  // namespace

_Use_decl_annotations_
NTSTATUS checkValue(PPCPROPERTY_REQUEST r)
{
    PAGED_CODE();
    NTSTATUS status = STATUS_SUCCESS;
    // The result can be ignored, since status stays STATUS_SUCCESS for a usable buffer. ValueSize
    // then still holds the caller's length, so a handler that returns a value sets it itself.
    answeredBySize(r, sizeof(ULONG), &status);
    return status;
}

_Use_decl_annotations_
NTSTATUS describeNode(PPCPROPERTY_REQUEST r, ULONG kind)
{
    PAGED_CODE();
    // Must precede the subtraction, which is unsigned: a kind below KindSelection would wrap to a
    // huge index.
    if (kind < KindSelection || kind > KindSamplingRate)
        return STATUS_INVALID_PARAMETER;
    const NodeRange& range = kNodeRanges[kind - KindSelection];
    return describeRange(r, range.vt, range.minimum, range.maximum);
}

_Use_decl_annotations_
NTSTATUS describeChannels(PPCPROPERTY_REQUEST r, const SteppedRanges& s)
{
    PAGED_CODE();
    NTSTATUS status;
    if (answeredBySize(r, kListHeadBytes + s.count * ULONG(sizeof(KSPROPERTY_STEPPING_LONG)), &status))
        return status;
    return writeStepped(r, s);
}

_Use_decl_annotations_
NTSTATUS describeVolume(PPCPROPERTY_REQUEST r, const SteppedRanges& s)
{
    PAGED_CODE();
    // There is no size query here: a length of 0 fails like 1 to 3, and both failures leave
    // ValueSize as it came.
    if (r->ValueSize < sizeof(ULONG))
        return STATUS_INVALID_DEVICE_REQUEST;
    if (!r->Value)
        return STATUS_UNSUCCESSFUL;
    return writeStepped(r, s);
}
