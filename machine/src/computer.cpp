#include "computer.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>

#include "driver_entry.h"
#include "nthost/io.h"
#include "nthost/log.h"
#include "nthost/portcls.h"
#include "portcls/ks.h"
#include "win32/utf.h"

namespace machine {

namespace {

const char16_t kServiceKey[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\ostrel_driver";
const char kAudioClassText[] = "{65e8773e-8f56-11d0-a3b9-00a0c9223196}";

// A class GUID as interface paths spell it: braces, lower case.
std::string guidText(const GUID& g)
{
    char text[40];
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", unsigned(g.Data1),
                  unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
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

// The interface path prefix of each published device, by its stack's top:
// a physical connection names the other filter by its KSCATEGORY_AUDIO
// interface path, as the platform's symbolic links do.
std::mutex linkPathsLock;
std::map<PDEVICE_OBJECT, std::string>& linkPaths()
{
    static auto* m = new std::map<PDEVICE_OBJECT, std::string>;
    return *m;
}

std::u16string interfaceLink(PDEVICE_OBJECT device, const std::u16string& subdevice)
{
    std::lock_guard<std::mutex> guard(linkPathsLock);
    auto it = linkPaths().find(device);
    if (it == linkPaths().end())
        return subdevice;
    return win32::toUtf16(it->second + "#" + kAudioClassText + "\\" + lower(win32::toUtf8(subdevice)));
}


// A published device: each subdevice is an interface in every class its
// filter registers, with the subdevice name as reference string, in
// registration order (a card's first audio interface is its first
// subdevice's, Wave1, on which the control requests work as on any handle
// of the device). The description is the installation data's when it has
// one for the device.
DeviceNode deviceNode(const std::string& id, const std::string& service, const std::string& description,
                      PDEVICE_OBJECT top)
{
    DeviceNode node;
    node.instanceId = id;
    node.service = service;
    node.device = top;
    node.description = description;
    if (auto installed = deviceDescription(id))
        node.description = win32::toUtf8(*installed);
    std::string path = "\\\\?\\" + lower(id);
    for (char& ch : path)
        if (ch == '\\' && &ch > &path[3])
            ch = '#';
    {
        std::lock_guard<std::mutex> guard(linkPathsLock);
        linkPaths()[top] = path;
    }
    for (const auto& sub : nthost::portcls::subdevices(top)) {
        std::string name = win32::toUtf8(sub.name);
        for (const GUID& category : sub.categories)
            node.interfaces.push_back({category, path + "#" + guidText(category) + "\\" + lower(name), name});
    }
    if (node.interfaces.empty())  // a device without subdevices: the device itself
        node.interfaces.push_back({KSCATEGORY_AUDIO, path + "#" + kAudioClassText, ""});
    return node;
}

}  // namespace

struct Computer::Slot {
    unsigned index;
    CardDescription description;
    std::unique_ptr<sim::Card> card;
    PDEVICE_OBJECT top = nullptr;  // the device stack's top while the device exists
    std::shared_ptr<NodeState> node;
    // Removing: a `remove` is under way without lock_; only it touches top and node.
    enum class State { Started, Failed, Removing, Removed } state = State::Failed;
    bool clockHeld = false;  // `clock CARD hold`: the real-time clock stays stopped
};

Computer::Computer(ComputerOptions options, DeviceDirectory& directory)
    : options_(std::move(options)), directory_(directory)
{
}

Computer::~Computer() { shutdown(); }

bool Computer::boot(std::string* error)
{
    if (!installDriverPackage(options_.infPath, "ostrel_driver", error))
        return false;
    if (options_.haveFlashGuard)
        nthost::registry::setDword(std::u16string(kServiceKey) + u"\\Parameters", u"FlashWriteGuard", options_.flashGuard);
    nthost::portcls::setLinkNamer(interfaceLink);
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

    // The computer's on-board audio device, of another service under the
    // same interface classes, so that programs must filter by service and
    // find endpoints that are not a card's.
    if (PDEVICE_OBJECT top = onboard_.start())
        onboardNode_ = directory_.publish(deviceNode(OnboardAudio::instanceId(), OnboardAudio::service(),
                                                     OnboardAudio::description(), top));
    else
        DbgPrint("machine: the on-board audio device did not start\n");

    for (unsigned i = 0; i < options_.cards.size(); ++i) {
        auto slot = std::make_unique<Slot>();
        slot->index = i;
        slot->description = options_.cards[i];
        slot->description.config.busNumber = i + 1;
        slot->description.config.slot = i + 1;
        slot->description.config.flashPath = options_.stateDir + "/card" + std::to_string(i + 1) + ".flash";
        // The card's messages go to the machine's log, beside the driver's.
        slot->card = std::make_unique<sim::Card>(slot->description.config, [](sim::LogKind, const std::string& line) {
            nthost::log::write("[sim] " + line + "\n");
        });
        for (auto& [input, signal] : slot->description.inputs)
            slot->card->setInput(input, signal);
        if (slot->description.loopback)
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
        DbgPrint("machine: card %u (%s): AddDevice failed 0x%08X\n", slot.index, slot.description.text.c_str(), status);
        return false;
    }
    slot.top = IoGetAttachedDeviceReference(pdo);
    ObDereferenceObject(slot.top);
    status = pnp(slot.top, IRP_MN_START_DEVICE, &slot.card->bus()).Status;
    if (!NT_SUCCESS(status)) {
        DbgPrint("machine: card %u (%s): start failed 0x%08X\n", slot.index, slot.description.text.c_str(), status);
        return false;
    }
    DbgPrint("machine: card %u (%s) started\n", slot.index, slot.description.text.c_str());
    slot.state = Slot::State::Started;
    return true;
}

void Computer::publish(Slot& slot)
{
    const auto& c = slot.description.config;
    uint16_t subsystem = uint16_t(c.modelCode << 5 | c.subsystemExtraBits);
    char id[160];
    std::snprintf(id, sizeof id, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X\\4&%X&0&%02X00", c.vendorId,
                  c.deviceId, subsystem, c.subsystemVendorId, c.revisionId, 0x1A2B3C00u + c.busNumber, c.slot);
    if (!installDevice(id))
        DbgPrint("machine: card %u (%s): no entry of the installation file for %s\n", slot.index,
                 slot.description.text.c_str(), id);
    slot.node = directory_.publish(deviceNode(id, "ostrel_driver", "", slot.top));
}

void Computer::run()
{
    std::lock_guard<std::mutex> guard(lock_);
    running_ = true;
    for (auto& slot : slots_)
        if (!slot->clockHeld)
            slot->card->startRealTime();
}

void Computer::shutdown()
{
    std::unique_lock<std::mutex> guard(lock_);
    if (down_ || !driver_)
        return;
    down_ = true;  // from here on control commands are refused
    removed_.wait(guard, [&] {
        for (auto& slot : slots_)
            if (slot->state == Slot::State::Removing)
                return false;
        return true;
    });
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
    onboardNode_.reset();
    onboard_.stop();
    nthost::io::deleteDriver(driver_);
    driver_ = nullptr;
}

bool Computer::control(const std::string& command, std::string& reply)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (down_) {
            reply = "shutting down";
            return false;
        }
    }
    // The commands take lock_ themselves (see removeCard).
    return runControlCommand(*this, command, reply);
}

Computer::Slot* Computer::liveSlot(unsigned index, std::string& reply)
{
    if (down_) {
        reply = "shutting down";
        return nullptr;
    }
    if (index >= slots_.size()) {
        reply = "no card " + std::to_string(index);
        return nullptr;
    }
    return slots_[index].get();
}

unsigned Computer::cardCount()
{
    std::lock_guard<std::mutex> guard(lock_);
    return unsigned(slots_.size());
}

std::string Computer::listCards()
{
    std::lock_guard<std::mutex> guard(lock_);
    std::ostringstream out;
    for (auto& s : slots_) {
        const char* state = s->state == Slot::State::Started    ? "started"
                            : s->state == Slot::State::Removing ? "removing"
                            : s->state == Slot::State::Removed  ? "removed"
                                                                : "failed";
        out << s->index << ' ' << s->description.config.slot << ' ' << s->description.text << ' ' << state << '\n';
    }
    return out.str();
}

bool Computer::changeCard(unsigned card, const std::function<void(sim::Card&)>& change, std::string& reply)
{
    std::lock_guard<std::mutex> guard(lock_);
    Slot* slot = liveSlot(card, reply);
    if (!slot)
        return false;
    change(*slot->card);  // the card is hardware: it takes the change whatever its device's state
    return true;
}

bool Computer::removeCard(unsigned card, std::string& reply)
{
    Slot* slot;
    {
        std::lock_guard<std::mutex> guard(lock_);
        slot = liveSlot(card, reply);
        if (!slot)
            return false;
        if (slot->state != Slot::State::Started) {
            reply = "card " + std::to_string(card) +
                    (slot->state == Slot::State::Removing ? " is being removed" : " is not started");
            return false;
        }
        slot->state = Slot::State::Removing;
    }
    // Retiring waits for the requests in flight on the card, which may take
    // as long as a program makes them: lock_ is not held meanwhile.
    if (slot->node)
        directory_.retire(slot->node);  // programs' handles fail from now on
    pnp(slot->top, IRP_MN_QUERY_REMOVE_DEVICE);
    pnp(slot->top, IRP_MN_REMOVE_DEVICE);
    {
        std::lock_guard<std::mutex> links(linkPathsLock);
        linkPaths().erase(slot->top);
    }
    std::lock_guard<std::mutex> guard(lock_);
    slot->top = nullptr;
    slot->state = Slot::State::Removed;
    removed_.notify_all();
    return true;
}

bool Computer::holdClock(unsigned card, bool hold, std::string& reply)
{
    std::lock_guard<std::mutex> guard(lock_);
    Slot* slot = liveSlot(card, reply);
    if (!slot)
        return false;
    slot->clockHeld = hold;
    if (hold)
        slot->card->stopRealTime();
    else if (running_)
        slot->card->startRealTime();
    return true;
}

bool Computer::stepClock(unsigned card, uint32_t frames, std::string& reply)
{
    std::lock_guard<std::mutex> guard(lock_);
    Slot* slot = liveSlot(card, reply);
    if (!slot)
        return false;
    if (!slot->clockHeld) {
        reply = "the clock of card " + std::to_string(card) + " runs: hold it first (clock " + std::to_string(card) +
                " hold)";
        return false;
    }
    slot->card->advance(frames);
    return true;
}

}  // namespace machine
