// A simulated computer slot for driver tests: one simulated card on the
// bus, a functional device object stacked on its PDO, the driver's card
// factory and the card built through it, and control requests sent as
// IRPs the way the adapter's device-control hook hands them over.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "control/command_frames.h"
#include "control/ostrel_card.h"
#include "control/ostrel_card_factory.h"
#include "nthost/clock.h"
#include "sim/card.h"
#include "test_stream.h"

namespace rig {

// The guard value the tests configure (not the built-in default, so that a
// test passing with the default would show the setting being ignored).
constexpr ULONG kTestGuard = 0x5A17C0DE;

// The driver's service key, the registry path DriverEntry is given.
constexpr char16_t kServiceKey[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\ostrel_driver";
UNICODE_STRING serviceKeyPath();

struct Reply {
    NTSTATUS status = 0;
    ULONG_PTR information = 0;
    std::array<uint8_t, 512> bytes{};

    uint8_t u8(size_t offset) const { return bytes[offset]; }
    uint16_t u16(size_t offset) const;
    uint32_t u32(size_t offset) const;
    uint64_t u64(size_t offset) const;
    // True when every byte outside [from, to) is zero.
    bool zeroOutside(size_t from, size_t to) const;
};

CommandRequest request(ULONG command, ULONG arg0 = 0, ULONG arg1 = 0, ULONG64 arg2 = 0, ULONG64 buffer = 0);

// Per-test state of the kernel layer: the virtual clock, a fake processor
// (a recent Intel, so latencies do not depend on the machine), empty log
// and error log, no pool failure armed.
class LayerScope {
public:
    LayerScope();
    ~LayerScope();

private:
    nthost::clock::VirtualScope clock_;
};

class CardRig {
public:
    explicit CardRig(const sim::CardConfig& config = {}, ULONG guard = kTestGuard);
    ~CardRig();
    CardRig(const CardRig&) = delete;
    CardRig& operator=(const CardRig&) = delete;

    // The start path: resource list from the card's translated resources,
    // then the factory. Returns the factory's status.
    NTSTATUS start();
    // As the adapter's removal does: requests in flight end and later ones
    // are refused (the card's remove lock), the binding goes and the
    // adapter's reference is released.
    VOID remove();

    // A control request through the device stack. The system buffer holds
    // max(inLength, outLength) bytes, the request first, the rest pre-filled
    // the way the sender pre-fills its reply frame.
    Reply send(const CommandRequest& request, ULONG inLength = 32, ULONG outLength = 512);
    Reply send(ULONG command, ULONG arg0 = 0, ULONG arg1 = 0) { return send(request(command, arg0, arg1)); }

    sim::Card& sim() { return *sim_; }
    OstrelCard* card() { return card_; }
    PUNKNOWN unknown() { return unknown_; }
    PDEVICE_OBJECT fdo() { return fdo_; }
    OstrelCardFactory* factory() { return factory_; }

    uint32_t user(uint32_t offset) { return sim_->peek(sim::Bar::User, offset); }
    void poke(uint32_t offset, uint32_t value) { sim_->write(sim::Bar::User, offset, value); }

    // A stereo 16-bit stream of endpoint 0 opens at a rate through the
    // card's stream operation, or closes (the rig keeps its buffer).
    NTSTATUS openStream(bool playback, ULONG rate);
    VOID closeStream(bool playback);

private:
    std::unique_ptr<sim::Card> sim_;
    PDRIVER_OBJECT driver_ = nullptr;
    PDEVICE_OBJECT fdo_ = nullptr;
    OstrelCardFactory* factory_ = nullptr;
    PUNKNOWN unknown_ = nullptr;
    OstrelCard* card_ = nullptr;
    std::unique_ptr<TestStream> streams_[2];  // capture, playback
};

// The card bound to the device, for identity checks: getCard's reference
// goes back at once (the rig's or the adapter's own keeps the card alive).
OstrelCard* boundCard(PDEVICE_OBJECT device);

sim::CardConfig k1Config(bool mic = false);
sim::CardConfig madiConfig();

// A flash file that outlives the card objects of one test (declare it
// before them); it is removed when the test ends, however it ends.
class FlashFile {
public:
    explicit FlashFile(const std::string& name);
    ~FlashFile();
    FlashFile(const FlashFile&) = delete;
    FlashFile& operator=(const FlashFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace rig
