// Property routing to the miniport's automation tables, and the value
// helpers the port's own items share.
#include <string>

#include "ks_object.h"

namespace ntk {

// Property requests the port does not answer itself go to the miniport here, and the port's own
// handlers get their shared helpers for writing values. A request is matched against the
// automation table of the filter, pin or addressed node, then repackaged as a PCPROPERTY_REQUEST
// for the item's handler. Each path reports through the call's information field the bytes it
// wrote or needs, and a zero-length value buffer serves as a size query. The lookup from a file
// object accepts its FsContext only while the object's magic is intact, which the destructor
// clears.
KsObject* ksObjectOf(PFILE_OBJECT file)
{
    if (!file || !file->FsContext)
        return nullptr;
    auto* o = static_cast<KsObject*>(file->FsContext);
    return o->valid() ? o : nullptr;
}

PVOID PropertyCall::output(ULONG size, NTSTATUS* status)
{
    // An empty buffer is a size query: the needed size goes back with the overflow status. A
    // buffer that is merely too short leaves information untouched.
    if (valueLength == 0) {
        information = size;
        *status = STATUS_BUFFER_OVERFLOW;
        return nullptr;
    }
    if (valueLength < size) {
        *status = STATUS_BUFFER_TOO_SMALL;
        return nullptr;
    }
    *status = STATUS_SUCCESS;
    // Set before the caller fills the value, so a handler that produces fewer bytes has to lower
    // it.
    information = size;
    return value;
}

NTSTATUS basicSupport(PropertyCall& call, ULONG accessFlags)
{
    // The largest answer is tried first. The description takes 40 bytes, so an 8-byte buffer gets
    // just the ULONG of access flags, with information 4.
    if (call.valueLength >= sizeof(KSPROPERTY_DESCRIPTION)) {
        auto* d = static_cast<KSPROPERTY_DESCRIPTION*>(call.value);
        RtlZeroMemory(d, sizeof *d);
        d->AccessFlags = accessFlags;
        // The size covers the bare structure, as no member lists follow it.
        d->DescriptionSize = sizeof *d;
        call.information = sizeof *d;
        return STATUS_SUCCESS;
    }
    if (call.valueLength >= sizeof(ULONG)) {
        *static_cast<ULONG*>(call.value) = accessFlags;
        call.information = sizeof(ULONG);
        return STATUS_SUCCESS;
    }
    if (call.valueLength == 0) {
        call.information = sizeof(KSPROPERTY_DESCRIPTION);
        return STATUS_BUFFER_OVERFLOW;
    }
    return STATUS_BUFFER_TOO_SMALL;
}

namespace {

const PCPROPERTY_ITEM* findItem(const PCAUTOMATION_TABLE* table, const KSPROPERTY& p)
{
    return table ? findAutomationItem(table->Properties, table->PropertyCount, table->PropertyItemSize, p.Set, p.Id)
                 : nullptr;
}

}  // namespace

NTSTATUS routeToMiniport(const MiniportTarget& target, PropertyCall& call)
{
    const PCAUTOMATION_TABLE* table = target.table;
    // Tells the handler the request is for the filter or pin itself; a topology request replaces
    // it with a real node id.
    ULONG node = PCFILTER_NODE;
    ULONG header = sizeof(KSPROPERTY);
    if (call.property->Flags & KSPROPERTY_TYPE_TOPOLOGY) {
        const KSP_NODE* n = call.input<KSP_NODE>();
        if (!n)
            return STATUS_INVALID_BUFFER_SIZE;
        const PCFILTER_DESCRIPTOR* d = target.description;
        // Node ids are the filter's; one outside them names no table.
        if (!d || n->NodeId >= d->NodeCount || !d->Nodes || d->NodeSize < sizeof(PCNODE_DESCRIPTOR))
            return STATUS_INVALID_PARAMETER;
        node = n->NodeId;
        auto* nodes = reinterpret_cast<const UCHAR*>(d->Nodes);
        // Nodes are stepped by the descriptor's own NodeSize, which may exceed
        // sizeof(PCNODE_DESCRIPTOR). The node's table may be null, and findItem then finds
        // nothing.
        table = reinterpret_cast<const PCNODE_DESCRIPTOR*>(nodes + size_t(node) * d->NodeSize)->AutomationTable;
        header = sizeof(KSNODEPROPERTY);
    }
    const PCPROPERTY_ITEM* item = findItem(table, *call.property);
    if (!item || !item->Handler)
        return STATUS_NOT_FOUND;
    ULONG verb = call.verb();
    if (!(item->Flags & verb)) {
        // An item that does not handle BASICSUPPORT itself still gets an answer, built from its
        // flags.
        if (verb == KSPROPERTY_TYPE_BASICSUPPORT)
            return basicSupport(call, item->Flags | KSPROPERTY_TYPE_BASICSUPPORT);
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    PCPROPERTY_REQUEST r = {};
    r.MajorTarget = target.miniport;
    r.MinorTarget = target.stream;
    r.Node = node;
    r.PropertyItem = item;
    // The full flags are passed, so the handler also sees the topology bit, not just the verb.
    r.Verb = call.property->Flags;
    // Instance data is whatever follows the header. A 32-byte plain request leaves 32 - 24 = 8
    // bytes; a 32-byte node request leaves none. The length checks made earlier keep this from
    // wrapping.
    r.InstanceSize = call.inputLength - header;
    r.Instance = r.InstanceSize ? const_cast<PUCHAR>(reinterpret_cast<const UCHAR*>(call.property)) + header : nullptr;
    r.ValueSize = call.valueLength;
    r.Value = call.valueLength ? call.value : nullptr;
    r.Irp = call.irp;
    NTSTATUS status = item->Handler(&r);
    // What the handler produced or asks for; never more than the buffer
    // holds unless it asks for a larger one.
    call.information = r.ValueSize;
    return status;
}

NTSTATUS stringValue(PropertyCall& call, const WCHAR* text, size_t chars)
{
    // The count excludes the terminator: 3 characters need (3 + 1) * 2 = 8 bytes. The text itself
    // need not be terminated.
    ULONG size = ULONG((chars + 1) * sizeof(WCHAR));
    NTSTATUS status;
    auto* out = static_cast<WCHAR*>(call.output(size, &status));
    if (!out)
        return status;
    RtlCopyMemory(out, text, chars * sizeof(WCHAR));
    out[chars] = 0;
    return STATUS_SUCCESS;
}

NTSTATUS nameOfGuid(PropertyCall& call, const GUID& name)
{
    UNICODE_STRING text;
    if (!NT_SUCCESS(RtlStringFromGUID(name, &text)))
        return STATUS_INSUFFICIENT_RESOURCES;
    std::u16string path = u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\MediaCategories\\";
    // Length is in bytes, so it is halved to give UTF-16 units.
    path.append(text.Buffer, text.Length / sizeof(WCHAR));
    RtlFreeUnicodeString(&text);
    UNICODE_STRING keyName;
    // keyName points into path's storage, so path must stay unchanged until the key is opened.
    RtlInitUnicodeString(&keyName, path.c_str());
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &keyName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    HANDLE key;
    if (!NT_SUCCESS(ZwOpenKey(&key, KEY_READ, &attributes)))
        return STATUS_NOT_FOUND;
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, u"Name");
    // Holds the header and about 512 bytes of name. A longer value makes the query return an
    // overflow status, which counts as not found below.
    UCHAR buffer[sizeof(KEY_VALUE_PARTIAL_INFORMATION) + 512];
    ULONG length = 0;
    NTSTATUS status = ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, buffer, sizeof buffer, &length);
    ZwClose(key);
    auto* info = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer);
    if (!NT_SUCCESS(status) || info->Type != REG_SZ)
        return STATUS_NOT_FOUND;
    auto* chars = reinterpret_cast<const WCHAR*>(info->Data);
    size_t n = info->DataLength / sizeof(WCHAR);
    // Stored strings may end in one or more terminators; they are trimmed because stringValue adds
    // its own.
    while (n > 0 && chars[n - 1] == 0)
        --n;
    return stringValue(call, chars, n);
}

}  // namespace ntk
