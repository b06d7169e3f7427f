#include "computer.h"

#include <cerrno>
#include <cstdio>
#include <sstream>

#include "driver_entry.h"
#include "nthost/io.h"
#include "nthost/log.h"
#include "nthost/portcls.h"
#include "portcls/ks.h"

namespace machine {

namespace {

const char16_t kServiceKey[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\ostrel_driver";
const char kAudioClassText[] = "{65e8773e-8f56-11d0-a3b9-00a0c9223196}";

std::string narrow(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

IO_STATUS_BLOCK pnp(PDEVICE_OBJECT top, UCHAR minor, nthost::BusDevice* bus = nullptr)
{
    IO_STACK_LOCATION s{};
    s.MajorFunction = IRP_MJ_PNP;
    s.MinorFunction = minor;
    if (bus) {
        s.Parameters.StartDevice.AllocatedResources = bus->rawResources();
        s.Parameters.StartDevice.AllocatedResourcesTranslated = bus->translatedResources();
    }
    return nthost::io::sendSync(top, s);
}

// The on-board audio device of the computer: a device of another service
// under the same interface class, so that programs must filter by service.
NTSTATUS foreignDispatch(PDEVICE_OBJECT, PIRP irp)
{
    UCHAR major = IoGetCurrentIrpStackLocation(irp)->MajorFunction;
    NTSTATUS status = major == IRP_MJ_CREATE || major == IRP_MJ_CLOSE || major == IRP_MJ_CLEANUP
                          ? STATUS_SUCCESS
                          : STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

}  // namespace

struct Computer::Slot {
    unsigned index;
    CardSpec spec;
    std::unique_ptr<sim::Card> card;
    PDEVICE_OBJECT top = nullptr;  // the device stack's top while the device exists
    std::shared_ptr<NodeState> node;
    enum class State { Started, Failed, Removed } state = State::Failed;
};

Computer::Computer(ComputerOptions options, DeviceDirectory& directory)
    : options_(std::move(options)), directory_(directory)
{
}

Computer::~Computer() { shutdown(); }

bool Computer::boot(std::string* error)
{
    if (options_.haveFlashGuard)
        nthost::registry::setDword(std::u16string(kServiceKey) + u"\\Parameters", u"FlashWriteGuard", options_.flashGuard);
    driver_ = nthost::io::createDriver(u"ostrel_driver");
    UNICODE_STRING registryPath;
    RtlInitUnicodeString(&registryPath, kServiceKey);
    NTSTATUS status = DriverEntry(driver_, &registryPath);
    if (!NT_SUCCESS(status)) {
        char text[64];
        std::snprintf(text, sizeof text, "the driver did not load: 0x%08X", unsigned(status));
        *error = text;
        return false;
    }

    foreignDriver_ = nthost::io::createDriver(u"HdAudAddService");
    for (auto& f : foreignDriver_->MajorFunction)
        f = foreignDispatch;
    IoCreateDevice(foreignDriver_, 0, nullptr, FILE_DEVICE_KS, 0, FALSE, &foreignDevice_);
    directory_.publish({"HDAUDIO\\FUNC_01&VEN_10EC&DEV_0897&SUBSYS_10438445&REV_1000\\4&2B3F4D1&0&0001",
                        "HdAudAddService",
                        {{KSCATEGORY_AUDIO,
                          std::string("\\\\?\\hdaudio#func_01&ven_10ec&dev_0897#4&2b3f4d1&0&0001#") + kAudioClassText +
                              "\\speakers"}},
                        foreignDevice_});

    for (unsigned i = 0; i < options_.cards.size(); ++i) {
        auto slot = std::make_unique<Slot>();
        slot->index = i;
        slot->spec = options_.cards[i];
        slot->spec.config.busNumber = i + 1;
        slot->spec.config.slot = i + 1;
        slot->spec.config.flashPath = options_.stateDir + "/card" + std::to_string(i + 1) + ".flash";
        // The card's messages go to the machine's log, beside the driver's.
        slot->card = std::make_unique<sim::Card>(slot->spec.config, [](sim::LogKind, const std::string& line) {
            nthost::log::write("[sim] " + line + "\n");
        });
        for (auto& [input, signal] : slot->spec.inputs)
            slot->card->setInput(input, signal);
        if (slot->spec.loopback)
            for (unsigned n = 0; n < 4; ++n)
                slot->card->setInput(n, sim::InputSignal::loopback(n));
        slots_.push_back(std::move(slot));
    }
    for (auto& slot : slots_)
        if (startCard(*slot))
            publish(*slot);
    return true;
}

bool Computer::startCard(Slot& slot)
{
    PDEVICE_OBJECT pdo = slot.card->bus().pdo();
    NTSTATUS status = driver_->DriverExtension->AddDevice(driver_, pdo);
    if (!NT_SUCCESS(status) || !pdo->AttachedDevice) {
        DbgPrint("machine: card %u (%s): AddDevice failed 0x%08X\n", slot.index, slot.spec.text.c_str(), status);
        return false;
    }
    slot.top = IoGetAttachedDeviceReference(pdo);
    ObDereferenceObject(slot.top);
    status = pnp(slot.top, IRP_MN_START_DEVICE, &slot.card->bus()).Status;
    if (!NT_SUCCESS(status)) {
        DbgPrint("machine: card %u (%s): start failed 0x%08X\n", slot.index, slot.spec.text.c_str(), status);
        return false;
    }
    DbgPrint("machine: card %u (%s) started\n", slot.index, slot.spec.text.c_str());
    slot.state = Slot::State::Started;
    return true;
}

void Computer::publish(Slot& slot)
{
    const auto& c = slot.spec.config;
    uint16_t subsystem = uint16_t(c.modelCode << 5 | c.subsystemExtraBits);
    char id[160];
    std::snprintf(id, sizeof id, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X\\4&%X&0&%02X00", c.vendorId,
                  c.deviceId, subsystem, c.subsystemVendorId, c.revisionId, 0x1A2B3C00u + c.busNumber, c.slot);
    DeviceNode node;
    node.instanceId = id;
    node.service = "ostrel_driver";
    node.device = slot.top;
    // One interface per card, on its first subdevice: the reference string
    // names the filter that a create opens.
    auto subdevices = nthost::portcls::subdevices(slot.top);
    std::string reference = subdevices.empty() ? "" : "\\" + lower(narrow(subdevices.front().name));
    std::string path = "\\\\?\\" + lower(id);
    for (char& ch : path)
        if (ch == '\\' && &ch > &path[3])
            ch = '#';
    node.interfaces = {{KSCATEGORY_AUDIO, path + "#" + kAudioClassText + reference}};
    slot.node = directory_.publish(node);
}

void Computer::run()
{
    for (auto& slot : slots_)
        slot->card->startRealTime();
}

void Computer::removeCard(Slot& slot, bool queryFirst)
{
    if (slot.state != Slot::State::Started)
        return;
    if (slot.node)
        directory_.retire(slot.node);  // programs' handles fail from now on
    if (queryFirst)
        pnp(slot.top, IRP_MN_QUERY_REMOVE_DEVICE);
    pnp(slot.top, IRP_MN_REMOVE_DEVICE);
    slot.top = nullptr;
    slot.state = Slot::State::Removed;
}

void Computer::shutdown()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (down_ || !driver_)
        return;
    down_ = true;
    for (PDEVICE_OBJECT d : nthost::io::shutdownDevices()) {
        IO_STACK_LOCATION s{};
        s.MajorFunction = IRP_MJ_SHUTDOWN;
        nthost::io::sendSync(d, s);
    }
    for (auto& slot : slots_)
        slot->card->stopRealTime();
    // Then the devices go and the driver unloads, so that every teardown
    // path runs at each stop.
    for (auto& slot : slots_) {
        if (slot->state == Slot::State::Started) {
            directory_.retire(slot->node);
            pnp(slot->top, IRP_MN_REMOVE_DEVICE);
        } else if (slot->card->bus().pdo()->AttachedDevice) {
            pnp(slot->card->bus().pdo()->AttachedDevice, IRP_MN_REMOVE_DEVICE);  // a failed start
        }
    }
    if (driver_->DriverUnload)
        driver_->DriverUnload(driver_);
    slots_.clear();
    for (auto& n : directory_.present())
        directory_.retire(n);
    if (foreignDevice_)
        IoDeleteDevice(foreignDevice_);
    nthost::io::deleteDriver(foreignDriver_);
    nthost::io::deleteDriver(driver_);
    driver_ = nullptr;
}

Computer::Slot* Computer::slotOf(const std::string& index, std::string& reply)
{
    char* end = nullptr;
    unsigned long i = std::strtoul(index.c_str(), &end, 10);
    if (index.empty() || *end != '\0' || i >= slots_.size()) {
        reply = "no card " + index;
        return nullptr;
    }
    return slots_[i].get();
}

bool Computer::control(const std::string& command, std::string& reply)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (down_) {
        reply = "shutting down";
        return false;
    }
    std::istringstream in(command);
    std::vector<std::string> w;
    for (std::string word; in >> word;)
        w.push_back(word);
    if (w.empty()) {
        reply = "empty command";
        return false;
    }
    if (w[0] == "cards" && w.size() == 1) {
        std::ostringstream out;
        for (auto& s : slots_)
            out << s->index << ' ' << s->spec.config.slot << ' ' << s->spec.text << ' '
                << (s->state == Slot::State::Started ? "started" : s->state == Slot::State::Removed ? "removed" : "failed")
                << '\n';
        reply = out.str();
        return true;
    }
    Slot* slot = w.size() >= 2 ? slotOf(w[1], reply) : nullptr;
    if (!slot) {
        if (reply.empty())
            reply = "usage: see the machine's README";
        return false;
    }
    sim::Card& card = *slot->card;
    reply = "ok";
    if (w[0] == "gpi" && w.size() == 4 && (w[2] == "0" || w[2] == "1") && (w[3] == "0" || w[3] == "1")) {
        card.setGpi(unsigned(w[2][0] - '0'), w[3] == "1");
        return true;
    }
    if (w[0] == "sync" && w.size() == 4 && w[2].size() == 1 && w[2][0] >= '0' && w[2][0] <= '2') {
        sim::SyncSignal signal;
        if (w[3] != "off") {
            char* end = nullptr;
            unsigned long hz = std::strtoul(w[3].c_str(), &end, 10);
            if (*end != '\0' || hz == 0 || hz > 400000) {
                reply = "bad rate " + w[3];
                return false;
            }
            signal.present = true;
            signal.rateHz = uint32_t(hz);
        }
        card.setSyncInput(sim::SyncInput(w[2][0] - '0'), signal);
        return true;
    }
    if (w[0] == "input" && w.size() == 4 && w[2].size() == 1 && w[2][0] >= '0' && w[2][0] <= '3') {
        unsigned n = unsigned(w[2][0] - '0');
        auto signal = parseInputSignal(w[3], n);
        if (!signal || !card.setInput(n, *signal)) {
            reply = "bad signal " + w[3];
            return false;
        }
        return true;
    }
    if (w[0] == "fault" && w.size() == 4 && w[2] == "mcu") {
        const std::string& f = w[3];
        if (f == "ok")
            card.setMcuFault(sim::McuFault::None);
        else if (f == "silent")
            card.setMcuFault(sim::McuFault::Silent);
        else if (f == "refuse")
            card.setMcuFault(sim::McuFault::Refuse);
        else if (f.rfind("fail:", 0) == 0) {
            // The code is a number other than 0 (0 is no failure).
            char* end = nullptr;
            errno = 0;
            unsigned long code = std::strtoul(f.c_str() + 5, &end, 0);
            if (f.size() == 5 || *end != '\0' || errno != 0 || code == 0 || code > 0xFFFFFFFFul) {
                reply = "bad fault " + f;
                return false;
            }
            card.setMcuFault(sim::McuFault::Fail, uint32_t(code));
        } else if (f == "slow") {
            sim::McuTiming t = card.mcuTiming();
            t.acknowledgeNs *= 100;
            t.pageWriteNs *= 4;
            card.setMcuTiming(t);
        } else {
            reply = "bad fault " + f;
            return false;
        }
        return true;
    }
    if (w[0] == "fault" && w.size() == 4 && w[2] == "flash") {
        sim::FlashFault f;
        if (w[3] == "fail")
            f.kind = sim::FlashFault::Kind::Fail;
        else if (w[3] == "tear")
            f.kind = sim::FlashFault::Kind::Tear;
        else if (w[3] != "ok") {
            reply = "bad fault " + w[3];
            return false;
        }
        f.count = 0;
        card.setFlashFault(f);
        return true;
    }
    if (w[0] == "remove" && w.size() == 2) {
        if (slot->state != Slot::State::Started) {
            reply = "card " + w[1] + " is not started";
            return false;
        }
        removeCard(*slot, true);
        return true;
    }
    reply = "unknown command: " + command;
    return false;
}

}  // namespace machine
