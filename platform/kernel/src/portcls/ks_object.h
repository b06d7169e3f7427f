// The objects behind KS file objects (filters and pins), the captured
// property request they answer, and the one routing of property requests:
// the port's own items first, then the miniport's automation tables (the
// filter's, the pin's, or a node's for KSPROPERTY_TYPE_TOPOLOGY).
#pragma once

#include <mutex>

#include "ports_internal.h"

namespace ntk {

// A property request, its buffers captured in the layer's memory.
struct PropertyCall {
    const KSPROPERTY* property;  // the whole input, at least a KSPROPERTY
    ULONG inputLength;
    PVOID value;                 // the output buffer (holds the value of a SET)
    ULONG valueLength;
    ULONG_PTR information = 0;   // bytes of value produced, or needed
    PIRP irp;
    KPROCESSOR_MODE requestor;

    ULONG verb() const { return property->Flags & (KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_BASICSUPPORT); }
    template <typename T>
    const T* input() const { return inputLength >= sizeof(T) ? reinterpret_cast<const T*>(property) : nullptr; }
    // The value as T for a GET/SET of a fixed-size value: null, with the
    // status to return, when the buffer is too short (0 bytes: overflow
    // with the size needed).
    template <typename T>
    T* output(NTSTATUS* status) { return static_cast<T*>(output(sizeof(T), status)); }
    PVOID output(ULONG size, NTSTATUS* status);
};

struct EventCall;

// FsContext of a KS file object.
class KsObject : public PoolObject {
public:
    static constexpr ULONG kMagic = 0x4B534F42;  // "KSOB"
    virtual ~KsObject() { magic_ = 0; }
    virtual NTSTATUS property(PropertyCall& call) = 0;
    // IOCTL_KS_ENABLE_EVENT and IOCTL_KS_DISABLE_EVENT (ks_event.h); an
    // object without events has none to find.
    virtual NTSTATUS enableEvent(EventCall&) { return STATUS_NOT_FOUND; }
    virtual NTSTATUS disableEvent(EventCall&) { return STATUS_UNSUCCESSFUL; }
    // IRP_MJ_CLOSE of the file object; the object may go afterwards.
    virtual void close() = 0;
    virtual KsFilter* asFilter() { return nullptr; }
    bool valid() const { return magic_ == kMagic; }

private:
    ULONG magic_ = kMagic;
};

KsObject* ksObjectOf(PFILE_OBJECT file);

// One of the port's own property items; the handler answers every verb
// the item allows (BASICSUPPORT is answered for it when not allowed).
template <typename Target>
struct PortItem {
    const GUID* set;
    ULONG id;
    ULONG verbs;  // KSPROPERTY_TYPE_GET / SET
    NTSTATUS (*handler)(Target& target, PropertyCall& call);
};

// Where a request goes after the port's items.
struct MiniportTarget {
    IMiniport* miniport;                    // MajorTarget
    PUNKNOWN stream;                        // MinorTarget: the pin's stream, or null
    const PCFILTER_DESCRIPTOR* description;
    const PCAUTOMATION_TABLE* table;        // the filter's or the pin's table
};

// The item of an automation table's list (properties or events) with the
// set, and the id unless `anyId`; null when none has them.
template <typename Item>
const Item* findAutomationItem(const Item* items, ULONG count, ULONG itemSize, const GUID& set, ULONG id,
                               bool anyId = false)
{
    if (!items || itemSize < sizeof(Item))
        return nullptr;
    auto* base = reinterpret_cast<const UCHAR*>(items);
    for (ULONG i = 0; i < count; ++i) {
        auto* item = reinterpret_cast<const Item*>(base + size_t(i) * itemSize);
        if (item->Set && *item->Set == set && (anyId || item->Id == id))
            return item;
    }
    return nullptr;
}

// The default answer to BASICSUPPORT of an item that does not handle it.
NTSTATUS basicSupport(PropertyCall& call, ULONG accessFlags);

// Routes to the port's items, then to the miniport's tables.
template <typename Target>
NTSTATUS routeProperty(Target& target, const PortItem<Target>* items, ULONG count, const MiniportTarget& miniport,
                       PropertyCall& call);

// The miniport's side of routing: a node's table for a topology request,
// else the given table. STATUS_NOT_FOUND when no item answers.
NTSTATUS routeToMiniport(const MiniportTarget& target, PropertyCall& call);

template <typename Target>
NTSTATUS routeProperty(Target& target, const PortItem<Target>* items, ULONG count, const MiniportTarget& miniport,
                       PropertyCall& call)
{
    ULONG verb = call.verb();
    if (verb != KSPROPERTY_TYPE_GET && verb != KSPROPERTY_TYPE_SET && verb != KSPROPERTY_TYPE_BASICSUPPORT)
        return STATUS_INVALID_PARAMETER;  // none, several, or another verb
    if (!(call.property->Flags & KSPROPERTY_TYPE_TOPOLOGY)) {
        for (ULONG i = 0; i < count; ++i) {
            const PortItem<Target>& item = items[i];
            if (*item.set != call.property->Set || item.id != call.property->Id)
                continue;
            if (verb == KSPROPERTY_TYPE_BASICSUPPORT)
                return basicSupport(call, item.verbs | KSPROPERTY_TYPE_BASICSUPPORT);
            if (!(item.verbs & verb))
                return STATUS_INVALID_DEVICE_REQUEST;
            return item.handler(target, call);
        }
    }
    return routeToMiniport(miniport, call);
}

// Writes a KSMULTIPLE_ITEM of `count` items of `itemSize` bytes (each item
// padded to 8 bytes when `align8`), taking item i from `item(i, dest)`.
template <typename Fill>
NTSTATUS multipleItem(PropertyCall& call, ULONG count, ULONG itemSize, bool align8, Fill fill)
{
    ULONG stride = align8 ? (itemSize + 7) & ~7u : itemSize;
    ULONG size = ULONG(sizeof(KSMULTIPLE_ITEM)) + count * stride;
    if (call.valueLength == 0) {
        call.information = size;
        return STATUS_BUFFER_OVERFLOW;
    }
    if (call.valueLength < size) {
        // Room for the header alone: the size it needs.
        if (call.valueLength >= sizeof(KSMULTIPLE_ITEM)) {
            auto* h = static_cast<KSMULTIPLE_ITEM*>(call.value);
            h->Size = size;
            h->Count = count;
            call.information = sizeof(KSMULTIPLE_ITEM);
            return STATUS_BUFFER_OVERFLOW;
        }
        return STATUS_BUFFER_TOO_SMALL;
    }
    auto* h = static_cast<KSMULTIPLE_ITEM*>(call.value);
    h->Size = size;
    h->Count = count;
    PUCHAR p = reinterpret_cast<PUCHAR>(h + 1);
    for (ULONG i = 0; i < count; ++i, p += stride) {
        RtlZeroMemory(p, stride);
        fill(i, p);
    }
    call.information = size;
    return STATUS_SUCCESS;
}

// A UTF-16 string value with its terminator.
NTSTATUS stringValue(PropertyCall& call, const WCHAR* text, size_t chars);
// The display name a name GUID has in the media-categories registry key,
// as the installation data gives it; STATUS_NOT_FOUND without one.
NTSTATUS nameOfGuid(PropertyCall& call, const GUID& name);

}  // namespace ntk
