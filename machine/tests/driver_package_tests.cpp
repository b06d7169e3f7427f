// The driver's own installation file applied to the kernel layer's
// registry: every name the topology filters publish reads back through the
// lookups, the driver's setting is in its service key, devices get their
// description; faults of a package are refused with their line.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <filesystem>

#include "common/name_guids.h"
#include "computer.h"
#include "driver_package.h"
#include "nthost/io.h"
#include "win32/utf.h"

namespace {

using machine::applyDriverPackage;
using machine::deviceDescription;
using machine::installDevice;
using machine::mediaCategoryName;

// Slurps the file at the path the build supplies in OSTREL_INF_FILE. A file that cannot be opened
// yields an empty string rather than an error here, so the failure shows up in the caller: SetUp's
// apply, or the search in edited().
std::string driverInf()
{
    std::ifstream in(OSTREL_INF_FILE);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Parsing and applying are chained so that the first step to fail leaves its message in `error`.
// The name given to the parser is the prefix of every message the fault cases check, and
// "ostrel_driver" is the service the package has to install.
bool applyText(const std::string& text, std::string* error)
{
    auto file = machine::inf::parse(text, "ostrel.inf", error);
    return file && applyDriverPackage(*file, "ostrel_driver", error);
}

std::string name(const GUID& guid)
{
    auto n = mediaCategoryName(guid);
    return n ? win32::toUtf8(*n) : "<none>";
}

class DriverPackage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry is shared by the whole process, so it is emptied first: names left by an
        // earlier test would otherwise satisfy these lookups.
        nthost::registry::clear();
        std::string error;
        // A fatal failure in SetUp keeps gtest from running the test body, so no test reads a
        // half-applied package.
        ASSERT_TRUE(applyText(driverInf(), &error)) << error;
    }
    void TearDown() override { nthost::registry::clear(); }
};

TEST_F(DriverPackage, EveryNodeNameReadsBackInNodeOrder)
{
    // The index is the node number: kNodeNames[4] must read back as "Channels selection".
    // Inserting or moving a node means changing this table and the GUID array together.
    const char* expected[19] = {"Master Volume",      "Master Mute",         "Wave Mute",          "Wave Volume",
                                "Channels selection", "External out mute",   "External out volume",
                                "External in mute",   "Analog in gain",      "External in volume", "Mixer mute",
                                "Mixer",              "Clock sources",       "Sampling rate",      "MIC preampli gain",
                                "MIC Phantom supply", "MIC Pad",             "MIC Polarity invert", "MIC Enabled"};
    for (unsigned node = 0; node < 19; ++node)
        EXPECT_EQ(name(kNodeNames[node]), expected[node]) << "node " << node;
}

TEST_F(DriverPackage, LinePinNamesPerPair)
{
    // The second argument is the number of channels per pair. With two, zero-based pair n covers
    // channels 2n+1 and 2n+2, so pair 1 reads "3-4".
    EXPECT_EQ(name(renderLineName(0, 2)), "OSTREL PLAY 1-2");
    EXPECT_EQ(name(renderLineName(1, 2)), "OSTREL PLAY 3-4");
    EXPECT_EQ(name(captureLineName(0, 2)), "OSTREL REC 1-2");
    EXPECT_EQ(name(captureLineName(1, 2)), "OSTREL REC 3-4");
    // Pins the GUID values themselves. The name checks alone would still pass if the code and the
    // installation file were both changed to the same new GUID.
    EXPECT_EQ(renderLineName(1, 2).Data1, 0xC8E9D001u);
    EXPECT_EQ(captureLineName(1, 2).Data1, 0xC8E9D101u);
    // The one-channel pairs of the 64-channel model have names of their own.
    for (unsigned pair = 0; pair < kMaxNamedPairs; ++pair) {
        // With one channel per pair the label is just the pair number counted from one: pair 0 is
        // "MADI OUT 1".
        EXPECT_EQ(name(renderLineName(pair, 1)), "MADI OUT " + std::to_string(pair + 1));
        EXPECT_EQ(name(captureLineName(pair, 1)), "MADI IN " + std::to_string(pair + 1));
    }
    // A pair the stereo model does not have is named by nobody.
    EXPECT_EQ(name(renderLineName(2, 2)), "<none>");
}

TEST_F(DriverPackage, ServiceKeyHoldsTheFlashGuardSetting)
{
    UNICODE_STRING key;
    // The file writes this value as "HKR, Parameters, ..." in the service's registry section, so
    // HKR has to resolve to the service's own key, with Parameters below it.
    RtlInitUnicodeString(&key, u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\ostrel_driver\\Parameters");
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &key, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    HANDLE h;
    ASSERT_EQ(ZwOpenKey(&h, KEY_READ, &attributes), STATUS_SUCCESS);
    UNICODE_STRING value;
    RtlInitUnicodeString(&value, u"FlashWriteGuard");
    // The partial information is a small header followed directly by the data, so raw bytes are
    // supplied. They are aligned for the cast below, and 64 bytes leave ample room for a four-byte
    // value.
    alignas(8) uint8_t buffer[64];
    ULONG length = 0;
    ASSERT_EQ(ZwQueryValueKey(h, &value, KeyValuePartialInformation, buffer, sizeof buffer, &length), STATUS_SUCCESS);
    auto* info = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer);
    EXPECT_EQ(info->Type, ULONG(REG_DWORD));
    // Fatal, because the copy below reads exactly four bytes of data.
    ASSERT_EQ(info->DataLength, 4u);
    uint32_t guard;
    // Data is declared as a byte array, so the number is copied out instead of being read through
    // a cast pointer.
    std::memcpy(&guard, info->Data, 4);
    EXPECT_EQ(guard, 0x4F535452u);
    ZwClose(h);
}

TEST_F(DriverPackage, DevicesOfBothModelsGetTheDescription)
{
    // The three IDs share vendor and device and differ in SUBSYS, the part that decides the match.
    // The revision and the instance part after the second backslash do not appear in the file's
    // model lines, and installDevice must accept the first two IDs all the same.
    const std::string k1 = "PCI\\VEN_10EE&DEV_7024&SUBSYS_004010EE&REV_01\\4&1A2B3C01&0&0100";
    const std::string madi = "PCI\\VEN_10EE&DEV_7024&SUBSYS_002010EE&REV_02\\4&1A2B3C02&0&0200";
    const std::string other = "PCI\\VEN_10EE&DEV_7024&SUBSYS_00A010EE&REV_01\\4&1A2B3C03&0&0300";
    // Applying the package only registers the models; a description appears once installDevice has
    // run for that instance.
    EXPECT_FALSE(deviceDescription(k1));  // not installed yet
    for (const std::string& id : {k1, madi}) {
        ASSERT_TRUE(installDevice(id)) << id;
        auto description = deviceDescription(id);
        ASSERT_TRUE(description) << id;
        EXPECT_EQ(win32::toUtf8(*description), "VELMORA OSTREL");
    }
    // Same vendor and device but a subsystem the file does not list: the install is refused and
    // must leave no description behind.
    EXPECT_FALSE(installDevice(other));
    EXPECT_FALSE(deviceDescription(other));
    EXPECT_FALSE(installDevice("no instance path"));
}

// Replaces the first occurrence of `from` in the driver's file.
std::string edited(const std::string& from, const std::string& to)
{
    std::string text = driverInf();
    size_t at = text.find(from);
    // A non-fatal check, since gtest's ASSERT macros cannot be used in a function that returns a
    // value. The text then comes back unedited, and the failure message shows which snippet no
    // longer matches the installation file.
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

unsigned lineOf(const std::string& text, const std::string& what)
{
    size_t at = text.find(what);
    return at == std::string::npos ? 0 : unsigned(std::count(text.begin(), text.begin() + long(at), '\n') + 1);
}

// Faults in what an install section installs are reported at the model line that led there, not at
// the AddService line that was edited.
const char kFirstModel[] = "%Ostrel.DeviceDesc% = Ostrel.Install, PCI\\VEN_10EE&DEV_7024&SUBSYS_004010EE";

TEST(DriverPackageFaults, AreRefusedWithTheirLine)
{
    // Each case makes one edit to the real file, so everything else stays valid and only the
    // intended fault can be reported. Changing the wording or spacing of the installation file
    // means changing the matching `from` text here.
    const struct {
        const char* from;
        const char* to;
        const char* error;
        const char* at = nullptr;  // the line the error names: that of `to` unless given
    } cases[] = {
        {"Signature   = \"$Windows NT$\"", "Signature   = \"$Chicago$\"", "the signature is not \"$Windows NT$\""},
        {"%Velmora% = Velmora, NTamd64", "%Velmora% = Vendor, NTamd64",
         "the Models section [Vendor.NTamd64] is missing"},
        {"%Velmora% = Velmora, NTamd64", "%Velmora% = Velmora, NTx86",
         "no device of the file is for 64-bit Windows (NTamd64)"},
        {"%Ostrel.DeviceDesc% = Ostrel.Install, PCI\\VEN_10EE&DEV_7024&SUBSYS_004010EE",
         "%Ostrel.DeviceDesc% = Ostrel.Missing, PCI\\VEN_10EE&DEV_7024&SUBSYS_004010EE",
         "the install section [Ostrel.Missing] is missing"},
        {"%Ostrel.DeviceDesc% = Ostrel.Install, PCI\\VEN_10EE&DEV_7024&SUBSYS_002010EE", "%Ostrel.DeviceDesc% = Ostrel.Install ; no ID",
         "a Models line must be description = install section, hardware ID"},
        {"AddService = %Ostrel.Service%, 0x00000002,", "AddService = other_driver, 0x00000002,",
         "the device is installed with the service 'other_driver', the machine loads 'ostrel_driver'", kFirstModel},
        {"AddService = %Ostrel.Service%, 0x00000002,", "AddService = %Ostrel.Service%, 0,",
         "the install section [Ostrel.Install.NTamd64] installs no function driver service", kFirstModel},
        {"AddReg   = Ostrel.NodeNames,", "AddReg   = Ostrel.NoNames,",
         "the add-registry section [Ostrel.NoNames] is missing"},
        {"HKR, Parameters, FlashWriteGuard, %REG_DWORD%, 0x4F535452",
         "HKR, Parameters, FlashWriteGuard, %REG_DWORD%, 0x1F535452F", "bad REG_DWORD value '0x1F535452F'"},
        {"HKR, Parameters, FlashWriteGuard, %REG_DWORD%, 0x4F535452", "HKR, Parameters, FlashWriteGuard, 0x1, 00",
         "flags 0x00000001 are not supported (0, 0x00020000, 0x00010001)"},
        {"HKR, Parameters, FlashWriteGuard, %REG_DWORD%, 0x4F535452", "HKR, Parameters, FlashWriteGuard, 0x1z, 0",
         "bad flags '0x1z'"},
        {"HKLM, %MediaCategories%\\%Node4.Guid%,", "HKR, %MediaCategories%\\%Node4.Guid%,",
         "HKR names no key in this section"},
        {"HKLM, %MediaCategories%\\%Node5.Guid%,", "HKCU, %MediaCategories%\\%Node5.Guid%,",
         "the registry root 'HKCU' is not supported (HKLM, HKR)"},
        {"HKLM, %MediaCategories%\\%Node6.Guid%,  Name, , %Node6.Name%",
         "HKLM, %MediaCategories%\\%Node6.Guid%,  Name, , %Node6.Name%, more",
         "more than one value for a string or number"},
        {"HKLM, %MediaCategories%\\%Node7.Guid%,", "Entry = HKLM, %MediaCategories%\\%Node7.Guid%,",
         "an add-registry line has no key: reg-root, subkey, value name, flags, value"},
        {"StartType     = 3", "StartType     = demand", "bad starttype value"},
        {"StartType     = 3", "", "the service-install section [Ostrel.ServiceInstall] has no starttype",
         "AddService = %Ostrel.Service%"},
        {"ServiceBinary = %13%\\ostrel.sys", "ServiceBinary = %99%\\ostrel.sys",
         "a directory id that the machine does not know in '%99%\\ostrel.sys'"},
    };
    for (const auto& c : cases) {
        std::string text = edited(c.from, c.to);
        unsigned line = lineOf(text, c.at ? c.at : c.to);
        ASSERT_NE(line, 0u) << c.error;
        std::string error;
        EXPECT_FALSE(applyText(text, &error)) << c.error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // rfind with position 0 can only match at the start, which makes this a "begins with"
        // test: file name, line number, colon and blank must open the message.
        EXPECT_EQ(error.rfind("ostrel.inf:" + std::to_string(line) + ": ", 0), 0u) << error;
    }
    // These tests use no fixture, so the registry is emptied by hand to keep anything the cases
    // wrote from the next test.
    nthost::registry::clear();
}

// The computer itself applies the file at boot (the build's copy beside
// the test program): its registry answers every name and each published
// card's description.
TEST(DriverPackageBoot, TheComputerReadsTheFileBeforeTheDriver)
{
    // Starts from an empty registry, so the names found below can only come from the boot.
    nthost::registry::clear();
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char folder[] = "/tmp/ostrel-package-test-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    std::string error;
    {
        // Declared before the computer, which holds on to it, so it is destroyed after it. The
        // inner block ends both before the state folder is deleted.
        machine::DeviceDirectory directory;
        machine::ComputerOptions options;
        options.stateDir = folder;
        options.cards.push_back(*machine::parseCardDescription("k1-mic", &error));
        options.cards.push_back(*machine::parseCardDescription("k1", &error));
        machine::Computer computer(options, directory);
        ASSERT_TRUE(computer.boot(&error)) << error;
        for (const GUID& node : kNodeNames)
            EXPECT_NE(name(node), "<none>");
        EXPECT_EQ(name(kNameMicPhantom), "MIC Phantom supply");
        EXPECT_EQ(name(renderLineName(1, 2)), "OSTREL PLAY 3-4");
        unsigned cards = 0;
        for (const auto& node : directory.present()) {
            auto description = deviceDescription(node->node().instanceId);
            // The directory also lists nodes of other services, and those must not pick up this
            // package's description.
            if (node->node().service != "ostrel_driver") {
                EXPECT_FALSE(description) << node->node().instanceId;
                continue;
            }
            ++cards;
            ASSERT_TRUE(description) << node->node().instanceId;
            EXPECT_EQ(win32::toUtf8(*description), "VELMORA OSTREL");
        }
        // Two cards were configured. Without this count the loop would also pass if no card had
        // been published at all.
        EXPECT_EQ(cards, 2u);
        // Stopped while the directory and the state folder still exist.
        computer.shutdown();
    }
    std::filesystem::remove_all(folder);
    nthost::registry::clear();
}

}  // namespace
