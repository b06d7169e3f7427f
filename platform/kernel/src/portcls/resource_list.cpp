// IResourceList: a device's resources as one flat list of partial
// descriptors, translated and untranslated side by side.
#include "portcls.h"

namespace {

// Keeps a device's resources in two CM_RESOURCE_LIST blocks of equal capacity, each flattened to a
// single full descriptor. A creation function counts the partial descriptors or is told a maximum,
// makeList allocates both blocks for that number, and the entries are then copied in or appended
// one at a time. Lookups walk one block and count the matches of a type. The blocks never grow, so
// the capacity fixed at creation bounds every later write.
constexpr ULONG kListTag = PoolTag("PcRl");

ULONG partialCount(PCM_RESOURCE_LIST list)
{
    if (!list)
        return 0;
    ULONG total = 0;
    PCM_FULL_RESOURCE_DESCRIPTOR full = list->List;
    for (ULONG f = 0; f < list->Count; ++f) {
        ULONG n = full->PartialResourceList.Count;
        total += n;
        // Full descriptors vary in length, so the next one starts where this one's partial
        // descriptors end and list->List[f] would be wrong past the first. With n = 2 the next
        // starts at the address of PartialDescriptors[2].
        full = reinterpret_cast<PCM_FULL_RESOURCE_DESCRIPTOR>(&full->PartialResourceList.PartialDescriptors[n]);
    }
    return total;
}

// One full descriptor with room for `capacity` partial descriptors.
PCM_RESOURCE_LIST allocateList(POOL_TYPE poolType, ULONG capacity)
{
    // CM_RESOURCE_LIST already contains one partial descriptor, so only capacity - 1 are added:
    // capacity 3 adds two. Capacity 0 adds none, and the test keeps the unsigned subtraction from
    // wrapping.
    SIZE_T size = sizeof(CM_RESOURCE_LIST) + SIZE_T(capacity ? capacity - 1 : 0) * sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR);
    // The zeroed block starts with a partial count of 0, which copyPartials and AddEntry use as
    // the next free slot.
    auto list = static_cast<PCM_RESOURCE_LIST>(ExAllocatePoolZero(poolType, size, kListTag));
    if (list) {
        list->Count = 1;
        list->List[0].InterfaceType = InterfaceTypeUndefined;
        list->List[0].PartialResourceList.Version = 1;
        list->List[0].PartialResourceList.Revision = 1;
    }
    return list;
}

// Appends the partial descriptors of every full descriptor to the single one in `to`. There is no
// bound check here: the caller must have sized `to` with partialCount. Full descriptors holding 2
// and 3 entries fill slots 0 to 4.
VOID copyPartials(PCM_RESOURCE_LIST from, PCM_RESOURCE_LIST to)
{
    if (!from)
        return;
    PCM_PARTIAL_RESOURCE_LIST target = &to->List[0].PartialResourceList;
    PCM_FULL_RESOURCE_DESCRIPTOR full = from->List;
    for (ULONG f = 0; f < from->Count; ++f) {
        // The flat list has room for one interface type and bus number, so those of the first full
        // descriptor stand for all.
        if (f == 0) {
            to->List[0].InterfaceType = full->InterfaceType;
            to->List[0].BusNumber = full->BusNumber;
        }
        ULONG n = full->PartialResourceList.Count;
        for (ULONG i = 0; i < n; ++i)
            target->PartialDescriptors[target->Count++] = full->PartialResourceList.PartialDescriptors[i];
        full = reinterpret_cast<PCM_FULL_RESOURCE_DESCRIPTOR>(&full->PartialResourceList.PartialDescriptors[n]);
    }
}

class ResourceList : public IResourceList, public CUnknown {
public:
    ResourceList(PUNKNOWN outer) : CUnknown(outer) {}
    ~ResourceList() override
    {
        // Either pointer can be null here, because init may have obtained only one of the two
        // blocks.
        if (translated_)
            ExFreePoolWithTag(translated_, kListTag);
        if (untranslated_)
            ExFreePoolWithTag(untranslated_, kListTag);
    }

    // On failure a block that was obtained stays in its member, and the destructor frees it when
    // makeList drops the reference.
    NTSTATUS init(POOL_TYPE poolType, ULONG capacity)
    {
        capacity_ = capacity;
        translated_ = allocateList(poolType, capacity);
        untranslated_ = allocateList(poolType, capacity);
        return translated_ && untranslated_ ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
    }

    PCM_PARTIAL_RESOURCE_LIST translatedPartials() { return &translated_->List[0].PartialResourceList; }
    PCM_PARTIAL_RESOURCE_LIST untranslatedPartials() { return &untranslated_->List[0].PartialResourceList; }

    DECLARE_STD_UNKNOWN()

    NTSTATUS NonDelegatingQueryInterface(REFIID Iid, PVOID* Object) override
    {
        if (Object && IsEqualGUID(Iid, IID_IResourceList)) {
            *Object = static_cast<IResourceList*>(this);
            // The new reference goes through the delegating AddRef, so in an aggregate it is
            // counted on the outer object.
            AddRef();
            return STATUS_SUCCESS;
        }
        return CUnknown::NonDelegatingQueryInterface(Iid, Object);
    }

    // The translated side gives the count; the untranslated side may be empty when the list was
    // created without one.
    ULONG NumberOfEntries() override { return translatedPartials()->Count; }

    ULONG NumberOfEntriesOfType(CM_RESOURCE_TYPE Type) override
    {
        ULONG n = 0;
        for (ULONG i = 0; i < translatedPartials()->Count; ++i)
            n += translatedPartials()->PartialDescriptors[i].Type == Type;
        return n;
    }

    PCM_PARTIAL_RESOURCE_DESCRIPTOR FindTranslatedEntry(CM_RESOURCE_TYPE Type, ULONG Index) override
    {
        return find(translatedPartials(), Type, Index);
    }

    PCM_PARTIAL_RESOURCE_DESCRIPTOR FindUntranslatedEntry(CM_RESOURCE_TYPE Type, ULONG Index) override
    {
        return find(untranslatedPartials(), Type, Index);
    }

    NTSTATUS AddEntry(PCM_PARTIAL_RESOURCE_DESCRIPTOR Translated, PCM_PARTIAL_RESOURCE_DESCRIPTOR Untranslated) override
    {
        if (!Translated || !Untranslated)
            return STATUS_INVALID_PARAMETER;
        // One check covers both blocks, since the untranslated count is never above the translated
        // one. With capacity 2, the third call fails and writes nothing.
        if (translatedPartials()->Count >= capacity_)
            return STATUS_INSUFFICIENT_RESOURCES;
        translatedPartials()->PartialDescriptors[translatedPartials()->Count++] = *Translated;
        untranslatedPartials()->PartialDescriptors[untranslatedPartials()->Count++] = *Untranslated;
        return STATUS_SUCCESS;
    }

    NTSTATUS AddEntryFromParent(IResourceList* Parent, CM_RESOURCE_TYPE Type, ULONG Index) override
    {
        if (!Parent)
            return STATUS_INVALID_PARAMETER;
        PCM_PARTIAL_RESOURCE_DESCRIPTOR translated = Parent->FindTranslatedEntry(Type, Index);
        PCM_PARTIAL_RESOURCE_DESCRIPTOR untranslated = Parent->FindUntranslatedEntry(Type, Index);
        if (!translated)
            return STATUS_INVALID_PARAMETER;
        // A missing untranslated counterpart is stored as a zeroed descriptor, so both blocks
        // still grow by one and positions stay in step.
        CM_PARTIAL_RESOURCE_DESCRIPTOR none = {};
        return AddEntry(translated, untranslated ? untranslated : &none);
    }

    // The caller gets the object's own block, not a copy; it lives only as long as the object.
    PCM_RESOURCE_LIST TranslatedList() override { return translated_; }
    PCM_RESOURCE_LIST UntranslatedList() override { return untranslated_; }

private:
    // Returns the index-th entry of a type, counting from 0 and skipping other types. For types A,
    // B, A and a search for A with index 1, slot 0 lowers index to 0 and slot 2 is returned. Null
    // means there are too few matches.
    static PCM_PARTIAL_RESOURCE_DESCRIPTOR find(PCM_PARTIAL_RESOURCE_LIST list, CM_RESOURCE_TYPE type, ULONG index)
    {
        for (ULONG i = 0; i < list->Count; ++i) {
            if (list->PartialDescriptors[i].Type != type)
                continue;
            if (index-- == 0)
                return &list->PartialDescriptors[i];
        }
        return nullptr;
    }

    PCM_RESOURCE_LIST translated_ = nullptr;
    PCM_RESOURCE_LIST untranslated_ = nullptr;
    ULONG capacity_ = 0;
};

NTSTATUS makeList(PRESOURCELIST* out, PUNKNOWN outer, POOL_TYPE poolType, ULONG capacity, ResourceList** made)
{
    auto list = new (poolType, kListTag) ResourceList(outer);
    if (!list)
        return STATUS_INSUFFICIENT_RESOURCES;
    // This first reference is the one handed to the caller; on failure, releasing it deletes the
    // object along with any block init obtained.
    list->NonDelegatingAddRef();
    NTSTATUS status = list->init(poolType, capacity);
    if (!NT_SUCCESS(status)) {
        list->NonDelegatingRelease();
        return status;
    }
    *made = list;
    *out = list;
    return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS PcNewResourceList(PRESOURCELIST* OutResourceList, PUNKNOWN OuterUnknown, POOL_TYPE PoolType,
                           PCM_RESOURCE_LIST TranslatedResources, PCM_RESOURCE_LIST UntranslatedResources)
{
    if (!OutResourceList)
        return STATUS_INVALID_PARAMETER;
    *OutResourceList = nullptr;
    ULONG count = partialCount(TranslatedResources);
    // Both sides must hold the same number of entries, because the one count sizes both blocks. A
    // null untranslated list skips the check.
    if (UntranslatedResources && partialCount(UntranslatedResources) != count)
        return STATUS_INVALID_PARAMETER;
    ResourceList* list = nullptr;
    NTSTATUS status = makeList(OutResourceList, OuterUnknown, PoolType, count, &list);
    if (!NT_SUCCESS(status))
        return status;
    copyPartials(TranslatedResources, list->TranslatedList());
    copyPartials(UntranslatedResources, list->UntranslatedList());
    // Without an untranslated list the untranslated side stays empty.
    return STATUS_SUCCESS;
}

NTSTATUS PcNewResourceSublist(PRESOURCELIST* OutResourceList, PUNKNOWN OuterUnknown, POOL_TYPE PoolType,
                              PRESOURCELIST ParentList, ULONG MaximumEntries)
{
    if (!OutResourceList || !ParentList || MaximumEntries == 0)
        return STATUS_INVALID_PARAMETER;
    *OutResourceList = nullptr;
    ResourceList* list = nullptr;
    NTSTATUS status = makeList(OutResourceList, OuterUnknown, PoolType, MaximumEntries, &list);
    if (!NT_SUCCESS(status))
        return status;
    // A sublist starts without entries and takes only the bus identity from its parent; AddEntry
    // or AddEntryFromParent fills it up to MaximumEntries.
    PCM_RESOURCE_LIST parent = ParentList->TranslatedList();
    list->TranslatedList()->List[0].InterfaceType = parent->List[0].InterfaceType;
    list->TranslatedList()->List[0].BusNumber = parent->List[0].BusNumber;
    return STATUS_SUCCESS;
}
