/*
 * Turns the outcome of a kernel-streaming request into an HRESULT, and asks one node of a filter
 * for the value type and long range of a property. nodeDescription sends a single request into a
 * fixed buffer and reports a failed one through resultOf. From a good answer it copies the
 * descriptor, then the members header, then the first member, checking the returned length before
 * each copy.
 */
#include "node_requests.h"

#include <cstring>

#include "audioclient.h"

namespace coreaudio {

HRESULT resultOf(DWORD error)
{
    switch (error) {
    case ERROR_SUCCESS: return S_OK;
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_INVALID_HANDLE: return AUDCLNT_E_DEVICE_INVALIDATED;
    // ERROR_INSUFFICIENT_BUFFER itself takes the default branch, so both short-buffer errors reach
    // the caller as the same code.
    case ERROR_MORE_DATA: return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    default: return HRESULT_FROM_WIN32(error);
    }
}

HRESULT nodeDescription(HANDLE filter, ULONG node, ULONG propertyId, NodeRange* out)
{
    // Per-channel properties (volume) carry the channel, as their requests do.
    struct {
        KSNODEPROPERTY node;
        LONG channel;
        ULONG reserved;
    } request{nodeProperty(KSPROPSETID_Audio, propertyId, node, KSPROPERTY_TYPE_BASICSUPPORT), 0, 0};
    ULONG requestSize = propertyId == KSPROPERTY_AUDIO_DEV_SPECIFIC ? sizeof(KSNODEPROPERTY) : sizeof request;
    uint8_t value[512] = {};
    ULONG returned = 0;
    DWORD e = ksProperty(filter, &request, requestSize, value, sizeof value, &returned);
    if (e != ERROR_SUCCESS)
        return resultOf(e);
    KSPROPERTY_DESCRIPTION d;
    if (returned < sizeof d)
        return E_FAIL;
    std::memcpy(&d, value, sizeof d);
    *out = NodeRange{};
    out->type = VARTYPE(d.PropTypeSet.Id);
    KSPROPERTY_MEMBERSHEADER m;
    // A description without members, or cut short after the descriptor, still succeeds: the type
    // is set and hasRange stays false.
    if (d.MembersListCount == 0 || returned < sizeof d + sizeof m)
        return S_OK;
    std::memcpy(&m, value + sizeof d, sizeof m);
    const uint8_t* first = value + sizeof d + sizeof m;
    if (m.MembersFlags == KSPROPERTY_MEMBER_RANGES && m.MembersCount && returned >= sizeof d + sizeof m + 8) {
        KSPROPERTY_BOUNDS_LONG b;
        std::memcpy(&b, first, sizeof b);
        *out = {out->type, b.SignedMinimum, b.SignedMaximum, 1, true};
    } else if (m.MembersFlags == KSPROPERTY_MEMBER_STEPPEDRANGES && m.MembersCount &&
               returned >= sizeof d + sizeof m + sizeof(KSPROPERTY_STEPPING_LONG)) {
        // A step of 0 becomes 1 below.
        KSPROPERTY_STEPPING_LONG st;
        std::memcpy(&st, first, sizeof st);
        *out = {out->type, st.Bounds.SignedMinimum, st.Bounds.SignedMaximum,
                LONG(st.SteppingDelta ? st.SteppingDelta : 1), true};
    }
    return S_OK;
}

}  // namespace coreaudio
