/*
 * Carries property requests to KS drivers and builds from their answers the description of a
 * filter that the rest of the library works on. Requests are zero-filled structures from the small
 * property helpers; they pass through ksProperty, directly or by way of ksVariable when the size
 * of the answer is unknown. readFilter combines these into pins, node types and connections, all
 * copied, so the result outlives the handle. Failures come back as error codes or empty optionals,
 * not as exceptions of their own.
 */
#include "ks_requests.h"

#include <cstring>

namespace coreaudio {

KsHandle& KsHandle::operator=(KsHandle&& o) noexcept
{
    // Without this test, a move onto itself would close the handle and then keep it. Clearing the
    // source ensures that a handle is closed once.
    if (this != &o) {
        if (valid())
            CloseHandle(h_);
        h_ = o.h_;
        o.h_ = INVALID_HANDLE_VALUE;
    }
    return *this;
}

KsHandle::~KsHandle()
{
    if (valid())
        CloseHandle(h_);
}

// A failed open gives an object with INVALID_HANDLE_VALUE, so callers must test valid(). The
// handle is opened without the overlapped flag, which is why ksProperty may pass no OVERLAPPED and
// gets its answer before it returns.
KsHandle KsHandle::open(const std::string& path)
{
    return KsHandle(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
}

DWORD ksProperty(HANDLE h, const void* request, ULONG requestSize, void* value, ULONG valueSize, ULONG* returned)
{
    DWORD bytes = 0;
    BOOL ok = DeviceIoControl(h, IOCTL_KS_PROPERTY, const_cast<void*>(request), requestSize, value, valueSize, &bytes,
                              nullptr);
    // Stored on failure too: ksVariable reads the needed size from a call that failed with
    // ERROR_MORE_DATA. No Win32 call may come between the request and GetLastError, or the error
    // could be replaced.
    if (returned)
        *returned = bytes;
    return ok ? DWORD(ERROR_SUCCESS) : GetLastError();
}

std::optional<std::vector<uint8_t>> ksVariable(HANDLE h, const void* request, ULONG requestSize)
{
    ULONG needed = 0;
    DWORD e = ksProperty(h, request, requestSize, nullptr, 0, &needed);
    // The two "too small" errors are the normal answer to an empty buffer. A size of zero counts
    // as no value, so callers can't tell an empty property from an absent one.
    if ((e != ERROR_MORE_DATA && e != ERROR_INSUFFICIENT_BUFFER && e != ERROR_SUCCESS) || needed == 0)
        return std::nullopt;
    std::vector<uint8_t> value(needed);
    ULONG returned = 0;
    if (ksProperty(h, request, requestSize, value.data(), needed, &returned) != ERROR_SUCCESS)
        return std::nullopt;
    // The second answer may be shorter than the first announced; the unused tail must not pass for
    // data.
    value.resize(returned);
    return value;
}

KSPROPERTY property(const GUID& set, ULONG id, ULONG flags)
{
    KSPROPERTY p{};
    p.Set = set;
    p.Id = id;
    p.Flags = flags;
    return p;
}

KSP_PIN pinProperty(ULONG id, ULONG pin)
{
    KSP_PIN p{};
    p.Property = property(KSPROPSETID_Pin, id);
    p.PinId = pin;
    return p;
}

KSNODEPROPERTY nodeProperty(const GUID& set, ULONG id, ULONG node, ULONG flags)
{
    KSNODEPROPERTY p{};
    // The topology flag marks the request as meant for a node rather than the whole filter, so
    // callers pass only get or set.
    p.Property = property(set, id, flags | KSPROPERTY_TYPE_TOPOLOGY);
    p.NodeId = node;
    return p;
}

namespace {

// The items of a KSMULTIPLE_ITEM list value.
template <typename T>
std::optional<std::vector<T>> listOf(HANDLE h, const GUID& set, ULONG id)
{
    KSPROPERTY p = property(set, id);
    auto value = ksVariable(h, &p, sizeof p);
    if (!value || value->size() < sizeof(KSMULTIPLE_ITEM))
        return std::nullopt;
    KSMULTIPLE_ITEM header;
    std::memcpy(&header, value->data(), sizeof header);
    if (header.Size > value->size() || (header.Size - sizeof header) / sizeof(T) < header.Count)
        return std::nullopt;
    std::vector<T> items(header.Count);
    // An empty list is a valid answer, not a failure; the copy is skipped because an empty
    // vector's data may be null.
    if (header.Count)
        std::memcpy(items.data(), value->data() + sizeof header, header.Count * sizeof(T));
    return items;
}

// Drops an odd last byte and the terminators at the end: the 8 bytes of "Mic" with its null become
// 3 characters.
std::u16string wideOf(const std::vector<uint8_t>& bytes)
{
    std::u16string s(bytes.size() / 2, u'\0');
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    while (!s.empty() && s.back() == u'\0')
        s.pop_back();
    return s;
}

}  // namespace

// Pins and nodes are stored in ID order, so their index is their ID, which walk and the node
// lookups depend on. Data flow, communication, nodes and connections are required, and one failure
// rejects the whole filter; category, name and physical connection are optional.
std::optional<FilterInfo> readFilter(HANDLE filter)
{
    FilterInfo info;
    KSPROPERTY p = property(KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES);
    ULONG count = 0;
    if (!ksFixed(filter, &p, sizeof p, &count))
        return std::nullopt;
    for (ULONG pin = 0; pin < count; ++pin) {
        PinInfo pi;
        KSP_PIN q = pinProperty(KSPROPERTY_PIN_DATAFLOW, pin);
        if (!ksFixed(filter, &q, sizeof q, &pi.dataFlow))
            return std::nullopt;
        q = pinProperty(KSPROPERTY_PIN_COMMUNICATION, pin);
        if (!ksFixed(filter, &q, sizeof q, &pi.communication))
            return std::nullopt;
        q = pinProperty(KSPROPERTY_PIN_CATEGORY, pin);
        ksFixed(filter, &q, sizeof q, &pi.category);
        q = pinProperty(KSPROPERTY_PIN_NAME, pin);
        if (auto name = ksVariable(filter, &q, sizeof q))
            pi.name = wideOf(*name);
        q = pinProperty(KSPROPERTY_PIN_PHYSICALCONNECTION, pin);
        // The link name has no fixed length and runs to the end of the answer. An answer that
        // reaches past the name's offset also holds Pin, which lies before it.
        if (auto link = ksVariable(filter, &q, sizeof q); link && link->size() > offsetof(KSPIN_PHYSICALCONNECTION, SymbolicLinkName)) {
            ULONG otherPin;
            std::memcpy(&otherPin, link->data() + offsetof(KSPIN_PHYSICALCONNECTION, Pin), sizeof otherPin);
            std::vector<uint8_t> name(link->begin() + offsetof(KSPIN_PHYSICALCONNECTION, SymbolicLinkName), link->end());
            pi.physical = std::make_pair(wideOf(name), otherPin);
        }
        info.pins.push_back(std::move(pi));
    }
    auto nodes = listOf<GUID>(filter, KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NODES);
    auto connections = listOf<KSTOPOLOGY_CONNECTION>(filter, KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CONNECTIONS);
    if (!nodes || !connections)
        return std::nullopt;
    info.nodeTypes = std::move(*nodes);
    info.connections = std::move(*connections);
    return info;
}

std::optional<std::u16string> nodeName(HANDLE filter, ULONG node)
{
    // KSPROPERTY_TOPOLOGY_NAME takes the node id after the property, as a
    // KSP_NODE does, without the topology flag (it is a filter property).
    KSP_NODE p{};
    p.Property = property(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NAME);
    p.NodeId = node;
    auto name = ksVariable(filter, &p, sizeof p);
    if (!name)
        return std::nullopt;
    return wideOf(*name);
}

}  // namespace coreaudio
