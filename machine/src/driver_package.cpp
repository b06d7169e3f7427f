/*
 * Applies an installation file to the kernel layer's registry and answers later lookups from what
 * it left there. applyDriverPackage goes from Manufacturer through Models to the install sections,
 * and Installer does their registry writes. The registry is the store the functions share:
 * applyDriverPackage fills the keys per hardware ID, installDevice copies a match to the
 * instance's key, and deviceDescription reads it there. So the package must be applied before a
 * device is installed, and the device installed before its description is asked for. A refusal
 * stops the run with file and line in *error; values written before it stay.
 */
#include "driver_package.h"

#include <unistd.h>

#include <set>
#include <vector>

#include "nthost/io.h"
#include "numbers.h"
#include "win32/utf.h"

namespace machine {

namespace {

// The prefixes below end in a backslash so that a service name or an ID can be appended directly.
// This root does not, because addRegLine adds the separator itself.
const std::string kMachineRoot = "\\Registry\\Machine";
const std::string kServices = kMachineRoot + "\\System\\CurrentControlSet\\Services\\";
const std::string kEnum = kMachineRoot + "\\System\\CurrentControlSet\\Enum\\";
// Where setup keeps what the installed package offers each hardware ID.
const std::string kDeviceIds = kMachineRoot + "\\System\\DriverDatabase\\DeviceIds\\";
const std::string kMediaCategories = kMachineRoot + "\\System\\CurrentControlSet\\Control\\MediaCategories\\";

// Flags are compared as whole numbers, so a known type with an extra bit set is refused:
// 0x00010003 does not count as a REG_DWORD.
constexpr uint32_t kFlagTypeSz = 0x00000000;
constexpr uint32_t kFlagTypeExpandSz = 0x00020000;
constexpr uint32_t kFlagTypeDword = 0x00010001;
constexpr ULONG kRegExpandSz = 2;
constexpr uint32_t kServiceAssociate = 0x00000002;  // SPSVCINST_ASSOCSERVICE: the device's function driver

std::u16string wide(const std::string& s) { return win32::toUtf16(s); }

// State of one run over a parsed file. It holds a reference to the file and the caller's error
// pointer, so both must outlive it, and error must not be null because fail writes through it.
struct Installer {
    const inf::File& file;
    std::string* error;
    std::set<std::string> appliedSections;  // install sections, once each

    // The constant false lets a caller record the reason and refuse in one return statement.
    bool fail(unsigned line, const std::string& what)
    {
        *error = file.where(line) + what;
        return false;
    }

    // Directory ids of the platform that a service binary may name.
    bool expandDirIds(std::string& text, unsigned line)
    {
        static const std::pair<const char*, const char*> ids[] = {
            {"%10%", "\\SystemRoot"},
            {"%11%", "\\SystemRoot\\System32"},
            {"%12%", "\\SystemRoot\\System32\\drivers"},
            {"%13%", "\\SystemRoot\\System32\\DriverStore\\FileRepository\\ostrel"},
        };
        // Searches again after each replacement, so an id may occur more than once. The length 4
        // fits the ids in the table; an id of another length would need its own. "%12%\a.sys"
        // becomes "\SystemRoot\System32\drivers\a.sys".
        for (auto& [id, path] : ids)
            for (size_t at; (at = text.find(id)) != std::string::npos;)
                text.replace(at, 4, path);
        // The inserted paths hold no '%', so one that is left comes from an id outside the table
        // or from a literal "%%" in the file.
        if (text.find('%') != std::string::npos)
            return fail(line, "a directory id that the machine does not know in '" + text + "'");
        return true;
    }

    // One add-registry section; hkr is the key HKR names, empty where HKR
    // has none.
    bool addReg(const std::string& name, const std::string& hkr, unsigned directiveLine)
    {
        const inf::Section* section = file.section(name);
        if (!section)
            return fail(directiveLine, "the add-registry section [" + name + "] is missing");
        for (const inf::Line& line : section->lines)
            if (!addRegLine(line, hkr))
                return false;
        return true;
    }

    // Turns one line into at most one registry value. The fields are root, subkey, value name,
    // flags and value; trailing ones may be left out, so each is read only after a size check. The
    // parser gives a line at least one field, which is why v[0] needs none.
    bool addRegLine(const inf::Line& line, const std::string& hkr)
    {
        const auto& v = line.values;
        // The parser sets hasKey when it meets an unquoted '=' in the first field, so an '='
        // inside a later field, such as the value, does not trip this.
        if (line.hasKey)
            return fail(line.number, "an add-registry line has no key: reg-root, subkey, value name, flags, value");
        std::string root = inf::folded(v[0]), key;
        if (root == "hklm")
            key = kMachineRoot;
        else if (root == "hkr" && !hkr.empty())
            key = hkr;
        else if (root == "hkr")
            return fail(line.number, "HKR names no key in this section");
        else
            return fail(line.number, "the registry root '" + v[0] + "' is not supported (HKLM, HKR)");
        // An empty subkey leaves the root itself as the key: "HKR,,Name,,x" in a service-install
        // section writes Name directly under the service key.
        if (v.size() > 1 && !v[1].empty())
            key += "\\" + v[1];
        if (v.size() <= 2)
            return true;  // a key without values: nothing the registry keeps
        // Missing or empty flags mean a string. With the value missing too, "HKR,,Name" stores
        // Name as an empty string.
        uint32_t flags = 0;
        if (v.size() > 3 && !v[3].empty()) {
            auto parsed = parseUnsigned(v[3], 0, 0xFFFFFFFF);
            if (!parsed)
                return fail(line.number, "bad flags '" + v[3] + "'");
            flags = uint32_t(*parsed);
        }
        // Field five is the value, so a sixth means an unquoted comma in it or a trailing one.
        // Accepting the line would silently cut the value short.
        if (v.size() > 5)
            return fail(line.number, "more than one value for a string or number");
        std::string value = v.size() > 4 ? v[4] : "";
        std::u16string path = wide(key), valueName = wide(v[2]);
        if (flags == kFlagTypeSz) {
            nthost::registry::setString(path, valueName, wide(value));
        } else if (flags == kFlagTypeExpandSz) {
            std::u16string text = wide(value);
            // The byte count includes the terminating NUL: a text of two characters is stored as
            // (2 + 1) * 2 = 6 bytes.
            nthost::registry::setValue(path, valueName, kRegExpandSz, text.c_str(), (text.size() + 1) * sizeof(char16_t));
        } else if (flags == kFlagTypeDword) {
            auto number = parseUnsigned(value, 0, 0xFFFFFFFF);
            if (!number)
                return fail(line.number, "bad REG_DWORD value '" + value + "'");
            nthost::registry::setDword(path, valueName, uint32_t(*number));
        } else {
            char text[16];
            std::snprintf(text, sizeof text, "0x%08X", flags);
            return fail(line.number, std::string("flags ") + text + " are not supported (0, 0x00020000, 0x00010001)");
        }
        return true;
    }

    // Every AddReg directive of a section, with the key HKR names.
    bool addRegDirectives(const inf::Section& section, const std::string& hkr)
    {
        // Repeated AddReg lines all count here, unlike File::entry, which stops at the first
        // match. Empty names, as left by a trailing comma, are passed over.
        for (const inf::Line& line : section.lines) {
            if (!line.hasKey || inf::folded(line.key) != "addreg")
                continue;
            for (const std::string& name : line.values)
                if (!name.empty() && !addReg(name, hkr, line.number))
                    return false;
        }
        return true;
    }

    // Writes the service's key: three numbers, the image path, then the section's own AddReg lines
    // with HKR standing for that key. A missing directive is reported at the AddService line that
    // named the section, a bad value at its own line.
    bool serviceInstall(const std::string& service, const std::string& name, unsigned directiveLine)
    {
        const inf::Section* section = file.section(name);
        if (!section)
            return fail(directiveLine, "the service-install section [" + name + "] is missing");
        std::string key = kServices + service;
        static const std::pair<const char*, const char*> numbers[] = {
            {"servicetype", "Type"}, {"starttype", "Start"}, {"errorcontrol", "ErrorControl"}};
        for (auto& [directive, value] : numbers) {
            const inf::Line* line = file.entry(name, directive);
            if (!line)
                return fail(directiveLine, std::string("the service-install section [") + name + "] has no " +
                                               directive);
            // A directive with several values yields nullopt just like an unreadable number, so
            // both end in the same refusal.
            auto number = line->values.size() == 1 ? parseUnsigned(line->values[0], 0, 0xFFFFFFFF) : std::nullopt;
            if (!number)
                return fail(line->number, std::string("bad ") + directive + " value");
            nthost::registry::setDword(wide(key), wide(value), uint32_t(*number));
        }
        const inf::Line* binary = file.entry(name, "ServiceBinary");
        if (!binary || binary->values.size() != 1 || binary->values[0].empty())
            return fail(binary ? binary->number : directiveLine, "the service has no ServiceBinary");
        std::string image = binary->values[0];
        if (!expandDirIds(image, binary->number))
            return false;
        nthost::registry::setString(wide(key), u"ImagePath", wide(image));
        return addRegDirectives(*section, key);
    }

    // The install section of a Models entry as the platform picks it for
    // 64-bit Windows; empty when none exists.
    std::string resolve(const std::string& name)
    {
        // The most specific name wins: for "Card", Card.NTamd64 is tried before Card.NT and plain
        // Card. The result is the section's name as the file spells it, and install builds the
        // services section name from it, as in Card.NTamd64.Services.
        for (const std::string& candidate : {name + ".NTamd64", name + ".NT", name})
            if (file.section(candidate))
                return file.section(candidate)->name;
        return "";
    }

    // Applies the install section and its services; the function driver's
    // service name, or empty on failure.
    bool install(const std::string& name, unsigned modelLine, std::string& functionService)
    {
        // The name must come from resolve, which has already found the section; the pointer is
        // used without a null check.
        const inf::Section* section = file.section(name);
        // Several models may share an install section. Its AddReg lines are applied for the first
        // of them, while the services below are walked for each model because functionService has
        // to be found every time.
        if (appliedSections.insert(inf::folded(name)).second && !addRegDirectives(*section, ""))
            return false;
        functionService.clear();
        if (const inf::Section* services = file.section(name + ".Services")) {
            for (const inf::Line& line : services->lines) {
                if (!line.hasKey || inf::folded(line.key) != "addservice")
                    continue;
                const auto& v = line.values;
                // An empty flags field counts as 0. The size test comes first so that a short line
                // gives nullopt instead of reading past the end of v.
                auto flags = v.size() >= 2 ? parseUnsigned(v[1].empty() ? "0" : v[1], 0, 0xFFFFFFFF) : std::nullopt;
                if (v.size() < 3 || v[0].empty() || !flags || v[2].empty())
                    return fail(line.number, "AddService needs a service name, flags and a service-install section");
                if (!serviceInstall(v[0], v[2], line.number))
                    return false;
                // Other services may be installed beside the function driver; the flag picks out
                // the one that is returned. If several lines carry it, the last one counts.
                if (*flags & kServiceAssociate)
                    functionService = v[0];
            }
        }
        if (functionService.empty())
            return fail(modelLine, "the install section [" + name + "] installs no function driver service");
        return true;
    }
};

// Reads a string value, or nullopt when the key or value is missing or the type is not REG_SZ. An
// expandable string is therefore not returned either.
std::optional<std::u16string> queryString(const std::string& key, const char16_t* name)
{
    std::u16string path = wide(key);
    // UNICODE_STRING lengths are in bytes and leave out the terminator, hence the size times 2. It
    // points into path, which must stay alive and unchanged until the key is opened.
    UNICODE_STRING keyName{USHORT(path.size() * 2), USHORT(path.size() * 2), path.data()};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &keyName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    HANDLE handle;
    if (!NT_SUCCESS(ZwOpenKey(&handle, KEY_READ, &attributes)))
        return std::nullopt;
    std::u16string valueText(name);
    UNICODE_STRING valueName{USHORT(valueText.size() * 2), USHORT(valueText.size() * 2), valueText.data()};
    ULONG needed = 0;
    // The first call passes no buffer and is expected to fail; it reports the size needed for the
    // second. Another status, such as a missing value, leaves result empty.
    NTSTATUS status = ZwQueryValueKey(handle, &valueName, KeyValuePartialInformation, nullptr, 0, &needed);
    std::optional<std::u16string> result;
    if (status == STATUS_BUFFER_TOO_SMALL || status == STATUS_BUFFER_OVERFLOW) {
        std::vector<uint8_t> buffer(needed);
        auto* info = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer.data());
        if (NT_SUCCESS(ZwQueryValueKey(handle, &valueName, KeyValuePartialInformation, info, needed, &needed)) &&
            info->Type == REG_SZ) {
            std::u16string text(info->DataLength / 2, u'\0');
            std::memcpy(text.data(), info->Data, text.size() * 2);
            // The stored data can include its terminating NUL. It has to go, or the text would
            // compare unequal to the same text without it and carry the NUL into later writes.
            while (!text.empty() && text.back() == u'\0')
                text.pop_back();
            result = text;
        }
    }
    ZwClose(handle);
    return result;
}

}  // namespace

// Works in three steps: collect the models, install their sections and services, then record each
// hardware ID. A fault in the Manufacturer or Models sections is thus found before the registry is
// touched, and no hardware ID is offered until every model has passed.
bool applyDriverPackage(const inf::File& file, const std::string& service, std::string* error)
{
    Installer in{file, error, {}};
    const inf::Line* signature = file.entry("Version", "Signature");
    if (!signature)
        return in.fail(1, "no Signature in a [Version] section");
    if (signature->values.size() != 1 || inf::folded(signature->values[0]) != "$windows nt$")
        return in.fail(signature->number, "the signature is not \"$Windows NT$\"");
    const inf::Section* manufacturer = file.section("Manufacturer");
    if (!manufacturer || manufacturer->lines.empty())
        return in.fail(1, "no [Manufacturer] section");

    // installSection is the name already resolved for the platform. service starts empty and is
    // filled by Installer::install; line is kept for later errors.
    struct Model {
        std::string description, installSection, hardwareId, service;
        unsigned line;
    };
    std::vector<Model> models;
    for (const inf::Line& m : manufacturer->lines) {
        if (m.values.empty() || m.values[0].empty())
            return in.fail(m.number, "a manufacturer line names no Models section");
        std::string modelsName;
        // A lone value names an undecorated Models section. Otherwise the first decoration that
        // starts with ntamd64 is appended: "Acme, NTx86, NTamd64.10.0" leads to
        // [Acme.NTamd64.10.0].
        if (m.values.size() == 1)
            modelsName = m.values[0];
        for (size_t i = 1; i < m.values.size() && modelsName.empty(); ++i)
            if (inf::folded(m.values[i]).rfind("ntamd64", 0) == 0)
                modelsName = m.values[0] + "." + m.values[i];
        if (modelsName.empty())
            continue;  // no models for this platform
        const inf::Section* section = file.section(modelsName);
        if (!section)
            return in.fail(m.number, "the Models section [" + modelsName + "] is missing");
        for (const inf::Line& d : section->lines) {
            if (!d.hasKey || d.values.size() < 2 || d.values[0].empty() || d.values[1].empty())
                return in.fail(d.number, "a Models line must be description = install section, hardware ID");
            // The name is resolved here, so a missing install section is reported at the model's
            // own line.
            std::string install = in.resolve(d.values[0]);
            if (install.empty())
                return in.fail(d.number, "the install section [" + d.values[0] + "] is missing");
            models.push_back({d.key, install, d.values[1], "", d.number});
        }
    }
    if (models.empty())
        return in.fail(manufacturer->lines.front().number, "no device of the file is for 64-bit Windows (NTamd64)");
    for (Model& m : models) {
        if (!in.install(m.installSection, m.line, m.service))
            return false;
        // The machine loads one driver under one service name, so a model bound to another service
        // would have no driver behind it. Case is ignored in the comparison.
        if (inf::folded(m.service) != inf::folded(service))
            return in.fail(m.line, "the device is installed with the service '" + m.service + "', the machine loads '" +
                                       service + "'");
    }
    for (const Model& m : models) {
        nthost::registry::setString(wide(kDeviceIds + m.hardwareId), u"DeviceDesc", wide(m.description));
        nthost::registry::setString(wide(kDeviceIds + m.hardwareId), u"Service", wide(m.service));
    }
    return true;
}

bool installDriverPackage(const std::string& infPath, const std::string& service, std::string* error)
{
    auto file = inf::load(infPath, error);
    return file && applyDriverPackage(*file, service, error);
}

std::string defaultInfPath()
{
    char self[4096];
    // readlink does not add a terminator, so n is what gives the path its length. On failure the
    // bare file name is returned, which is looked up in the working directory.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "ostrel.inf";
    std::string path(self, size_t(n));
    // Keeps the path up to and including its last slash: /opt/m/prog gives /opt/m/ostrel.inf.
    return path.substr(0, path.rfind('/') + 1) + "ostrel.inf";
}

bool installDevice(const std::string& instanceId)
{
    size_t cut = instanceId.rfind('\\');
    if (cut == std::string::npos)
        return false;
    std::string hardwareId = instanceId.substr(0, cut);
    // Candidates run from specific to general. "PCI\VEN_1234&DEV_5678&REV_01\0" is tried as
    // "PCI\VEN_1234&DEV_5678&REV_01", then as "PCI\VEN_1234&DEV_5678", so an entry for one
    // revision wins over a general one.
    std::vector<std::string> ids = {hardwareId};
    // The offset is found in the folded copy but cuts the original; that works because folded
    // keeps the length.
    if (size_t rev = inf::folded(hardwareId).find("&rev_"); rev != std::string::npos)
        ids.push_back(hardwareId.substr(0, rev));
    for (const std::string& id : ids) {
        auto description = queryString(kDeviceIds + id, u"DeviceDesc");
        auto service = queryString(kDeviceIds + id, u"Service");
        // Both values must be present under the same ID; a half-filled entry is passed over for
        // the next candidate.
        if (description && service) {
            nthost::registry::setString(wide(kEnum + instanceId), u"DeviceDesc", *description);
            nthost::registry::setString(wide(kEnum + instanceId), u"Service", *service);
            return true;
        }
    }
    return false;
}

std::optional<std::u16string> mediaCategoryName(const GUID& name)
{
    // A GUID in braces takes 38 characters, and the last byte is for the terminating NUL.
    char text[39];
    GuidToText(name, text);
    return queryString(kMediaCategories + text, u"Name");
}

std::optional<std::u16string> deviceDescription(const std::string& instanceId)
{
    return queryString(kEnum + instanceId, u"DeviceDesc");
}

}  // namespace machine
