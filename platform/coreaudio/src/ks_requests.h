// KS requests to filters and pins as the platform's audio stack makes them:
// DeviceIoControl(IOCTL_KS_PROPERTY) on a handle of the Win32 layer, on the
// calling thread (so the driver sees the caller's thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ks.h"
#include "ksmedia.h"
#include "windows.h"

namespace coreaudio {

// A filter or pin handle, closed with the object.
class KsHandle {
public:
    KsHandle() = default;
    explicit KsHandle(HANDLE h) : h_(h) {}
    KsHandle(KsHandle&& o) noexcept : h_(o.h_) { o.h_ = INVALID_HANDLE_VALUE; }
    KsHandle& operator=(KsHandle&& o) noexcept;
    KsHandle(const KsHandle&) = delete;
    ~KsHandle();
    static KsHandle open(const std::string& path);
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

// One property request: the request bytes (a KSPROPERTY and what follows)
// and the value buffer. Returns the Win32 error (ERROR_SUCCESS) and the
// bytes returned.
DWORD ksProperty(HANDLE h, const void* request, ULONG requestSize, void* value, ULONG valueSize, ULONG* returned);

// A value of unknown size: asked with an empty buffer first, then with the
// size the driver answered (a KSMULTIPLE_ITEM list, a name).
std::optional<std::vector<uint8_t>> ksVariable(HANDLE h, const void* request, ULONG requestSize);

template <typename T>
bool ksFixed(HANDLE h, const void* request, ULONG requestSize, T* value)
{
    ULONG returned = 0;
    return ksProperty(h, request, requestSize, value, sizeof(T), &returned) == ERROR_SUCCESS && returned == sizeof(T);
}

KSPROPERTY property(const GUID& set, ULONG id, ULONG flags = KSPROPERTY_TYPE_GET);
KSP_PIN pinProperty(ULONG id, ULONG pin);
KSNODEPROPERTY nodeProperty(const GUID& set, ULONG id, ULONG node, ULONG flags);

// What the builder and the topology read of a filter.
struct PinInfo {
    KSPIN_DATAFLOW dataFlow = KSPIN_DATAFLOW_IN;
    KSPIN_COMMUNICATION communication = KSPIN_COMMUNICATION_NONE;
    GUID category{};
    std::optional<std::u16string> name;  // KSPROPERTY_PIN_NAME
    std::optional<std::pair<std::u16string, ULONG>> physical;  // the other filter's link and pin
};

struct FilterInfo {
    std::vector<PinInfo> pins;
    std::vector<GUID> nodeTypes;
    std::vector<KSTOPOLOGY_CONNECTION> connections;
};

std::optional<FilterInfo> readFilter(HANDLE filter);
// A node's display name (KSPROPERTY_TOPOLOGY_NAME).
std::optional<std::u16string> nodeName(HANDLE filter, ULONG node);

}  // namespace coreaudio
