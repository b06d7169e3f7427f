// A minimal registry: keys by full path, values by name, both compared
// without case. Handles are heap records naming their key.
#include <map>
#include <mutex>
#include <vector>

#include "nthost/io.h"
#include "wdm.h"

namespace {

// The bytes are kept raw and type is not checked against them, so whoever stores a value must make
// the two agree.
struct Value {
    ULONG type;
    std::vector<uint8_t> data;
};

struct Registry {
    std::mutex lock;
    // The outer map is flat: a key is its whole folded path, with no link to a parent. Storing a
    // value under \a\b does not make \a openable. Hold lock for every use of keys.
    std::map<std::u16string, std::map<std::u16string, Value>> keys;
};

Registry& store()
{
    // The registry is allocated once and not deleted, so it stays usable while other static
    // objects are destroyed at exit.
    static Registry* r = new Registry;
    return *r;
}

std::u16string folded(const char16_t* s, size_t n)
{
    std::u16string out(s, n);
    for (auto& c : out)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
    while (!out.empty() && out.back() == u'\\')
        out.pop_back();
    return out;
}

std::u16string folded(const std::u16string& s) { return folded(s.data(), s.size()); }
std::u16string folded(PCUNICODE_STRING s) { return s ? folded(s->Buffer, s->Length / 2) : std::u16string(); }

struct RegistryKey {
    std::u16string path;
};

}  // namespace

NTSTATUS ZwOpenKey(PHANDLE KeyHandle, ACCESS_MASK, POBJECT_ATTRIBUTES ObjectAttributes)
{
    NT_ASSERT(KeGetCurrentIrql() == PASSIVE_LEVEL);
    if (!KeyHandle || !ObjectAttributes)
        return STATUS_INVALID_PARAMETER;
    std::u16string path = folded(ObjectAttributes->ObjectName);
    // The root's path was folded when it was opened, so the joined path needs no second folding.
    if (ObjectAttributes->RootDirectory)
        path = static_cast<RegistryKey*>(ObjectAttributes->RootDirectory)->path + u"\\" + path;
    Registry& r = store();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.keys.count(path))
        return STATUS_OBJECT_NAME_NOT_FOUND;
    *KeyHandle = new RegistryKey{path};
    return STATUS_SUCCESS;
}

NTSTATUS ZwQueryValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName, KEY_VALUE_INFORMATION_CLASS InformationClass,
                         PVOID KeyValueInformation, ULONG Length, PULONG ResultLength)
{
    if (!KeyHandle)
        return STATUS_INVALID_HANDLE;
    if (InformationClass != KeyValuePartialInformation)
        return STATUS_INVALID_INFO_CLASS;
    Registry& r = store();
    std::lock_guard<std::mutex> guard(r.lock);
    // The handle holds a path, not a pointer into the map, so a key removed after it was opened is
    // simply not found here.
    auto key = r.keys.find(static_cast<RegistryKey*>(KeyHandle)->path);
    if (key == r.keys.end())
        return STATUS_OBJECT_NAME_NOT_FOUND;
    auto value = key->second.find(folded(ValueName));
    if (value == key->second.end())
        return STATUS_OBJECT_NAME_NOT_FOUND;
    const ULONG header = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
    // Three ULONG fields precede Data, so header is 12 and a REG_DWORD needs 16 bytes.
    ULONG needed = header + ULONG(value->second.data.size());
    // Reported before the length checks, so that a caller whose buffer is too small learns what
    // size to bring.
    if (ResultLength)
        *ResultLength = needed;
    if (Length < header)
        return STATUS_BUFFER_TOO_SMALL;
    auto* info = static_cast<PKEY_VALUE_PARTIAL_INFORMATION>(KeyValueInformation);
    info->TitleIndex = 0;
    info->Type = value->second.type;
    info->DataLength = ULONG(value->second.data.size());
    // With a 16-byte need, a Length of 12 to 15 gets the filled header but no data.
    if (Length < needed)
        return STATUS_BUFFER_OVERFLOW;
    std::memcpy(info->Data, value->second.data.data(), value->second.data.size());
    return STATUS_SUCCESS;
}

NTSTATUS ZwClose(HANDLE Handle)
{
    if (!Handle)
        return STATUS_INVALID_HANDLE;
    delete static_cast<RegistryKey*>(Handle);
    return STATUS_SUCCESS;
}

namespace nthost::registry {

void setValue(const std::u16string& key, const std::u16string& name, ULONG type, const void* data, size_t length)
{
    Registry& r = store();
    std::lock_guard<std::mutex> guard(r.lock);
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Creates the key if it is new and replaces a value of the same folded name. The bytes are
    // copied, so the caller's buffer may go away afterwards.
    r.keys[folded(key)][folded(name)] = Value{type, std::vector<uint8_t>(bytes, bytes + length)};
}

void setDword(const std::u16string& key, const std::u16string& name, uint32_t value)
{
    setValue(key, name, REG_DWORD, &value, sizeof value);
}

void setString(const std::u16string& key, const std::u16string& name, const std::u16string& value)
{
    // The terminator is stored and counted: "ab" takes 6 bytes.
    setValue(key, name, REG_SZ, value.c_str(), (value.size() + 1) * sizeof(char16_t));
}

void removeKey(const std::u16string& key)
{
    Registry& r = store();
    std::lock_guard<std::mutex> guard(r.lock);
    // Erases this one path. Keys below it are separate entries and stay, and a missing key is no
    // error.
    r.keys.erase(folded(key));
}

void clear()
{
    Registry& r = store();
    std::lock_guard<std::mutex> guard(r.lock);
    r.keys.clear();
}

}  // namespace nthost::registry
