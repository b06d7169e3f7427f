// The requests on one node of a filter: device-specific values, volume
// levels and mutes, and the node's BASICSUPPORT description.
#pragma once

#include <memory>
#include <optional>

#include "ks_requests.h"
#include "wtypes.h"

namespace coreaudio {

using SharedHandle = std::shared_ptr<KsHandle>;

// An HRESULT for a Win32 error of a request; a handle of a removed device
// or a machine that went away is AUDCLNT_E_DEVICE_INVALIDATED.
HRESULT resultOf(DWORD error);

struct NodeRange {
    VARTYPE type = VT_EMPTY;
    LONG minimum = 0, maximum = 0, stepping = 1;
    bool hasRange = false;
};
// The node's BASICSUPPORT for the property (channel for per-channel ones).
HRESULT nodeDescription(HANDLE filter, ULONG node, ULONG propertyId, NodeRange* out);

}  // namespace coreaudio
