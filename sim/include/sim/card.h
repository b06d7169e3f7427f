// One simulated Ostrel card on the simulated PCI bus: its configuration
// space, its two BARs routed to register handlers, its interrupt, the XDMA
// engine, the microcontroller with its flash, the sample clock and the signal
// path. The card knows nothing of the driver: it behaves like the hardware
// whatever is written to it. sim/README.md describes it as a driver engineer
// needs it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nthost/device.h"
#include "sim/registers.h"
#include "sim/world.h"

namespace sim {

struct CardConfig {                // every field has a sensible default
    unsigned modelCode = 2;        // 2 = Ostrel-K1, 1 = 64-channel model, 0, 3..7 identity only
    bool micOption = false;        // K1 microphone option
    std::string flashPath;         // file of the flash; empty = kept in memory
    uint32_t busNumber = 1, slot = 1;

    // Factory data written into a fresh flash (a file that does not exist yet).
    uint64_t serialNumber = 0;     // 40 bits; 0 = derived from bus and slot
    uint8_t productionByteA = 0x01;
    uint8_t productionByteB = 0x00;
    uint32_t flashBytes = 8u << 20;  // at least 8 MB

    // PCI identity. The subsystem ID is (modelCode << 5) | subsystemExtraBits.
    uint16_t vendorId = 0x10EE;
    uint16_t deviceId = 0x7024;
    uint16_t subsystemVendorId = 0x10EE;
    uint16_t subsystemExtraBits = 0;
    uint8_t revisionId = 0x01;

    // PCIe link as negotiated: sizes 128 << code bytes.
    unsigned payloadCode = 1;      // 256 bytes
    unsigned readRequestCode = 2;  // 512 bytes

    // The FPGA image the card booted.
    uint32_t fpgaBuild = 231;
    bool factoryImage = false;
};

// The last frame that went through the signal path (32-bit MSB-aligned words).
struct Frame {
    std::array<int32_t, 4> playback{};
    std::array<int32_t, 4> inputs{};
    std::array<int32_t, 4> outputs{};
    std::array<int32_t, 4> recording{};
};

struct CardStats {
    uint64_t frames = 0;            // sample clock ticks since power-on
    uint64_t framesComputed = 0;    // frames the signal path computed, all time (the card's work)
    uint64_t messagesSent = 0;      // MSI messages signalled
    uint64_t h2cDescriptors = 0;    // descriptors finished, all time
    uint64_t c2hDescriptors = 0;
    uint64_t c2hFramesDropped = 0;  // recording frames with no descriptor to take them
    uint64_t guestErrors = 0;       // bad bus addresses and the like, each logged
    uint64_t mcuCommands = 0;       // commands completed (or failed) by the microcontroller
};

enum class Bar { User = 0, Xdma = 1 };

// What the card says about itself: guest errors (what the driver did wrong,
// such as a bad bus address) and host errors (a flash file it cannot use).
// The line names the card ("card B:S: ...") and has no line end. The sink is
// called with the card's lock held, from any of its threads.
enum class LogKind { GuestError, HostError };
using LogSink = std::function<void(LogKind, const std::string& line)>;
// Writes "[sim] line" to standard error: the default of tests.
LogSink stderrLog();

class Card {
public:
    // Plugs the card into the simulated PCI bus, which assigns its BARs'
    // physical addresses; its messages go to `log` (empty: nowhere).
    explicit Card(const CardConfig&, LogSink log = stderrLog());
    ~Card();                            // unregisters everything
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    nthost::BusDevice& bus();           // pdo(), translatedResources() for the start IRP
    const CardConfig& config() const;
    uint64_t barBase(Bar) const;        // physical base of a BAR, as the bus assigned it

    // Power cycle: every register to its power-on value, the DMA engines idle,
    // the sample counter and meters at zero, the microcontroller restarted
    // (it replays the start-up record again). The flash, the world's signals,
    // taps and armed faults stay; so do the all-time counts of stats().
    void reset();

    // ---- the sample clock ----
    void advance(uint32_t frames);      // tests: step the sample clock by frames
    void startRealTime();               // the machine: clock in real time on a thread
    void stopRealTime();
    uint32_t sampleRate() const;        // current rate in Hz
    unsigned clockSource() const;       // active source code (0-2 sync inputs, 3 internal)

    // ---- world ----
    void setGpi(unsigned index, bool level);
    bool gpo(unsigned index) const;
    void setSyncInput(SyncInput, const SyncSignal&);
    // Replaces a sync status register by a raw value (nullopt: back to the signal).
    void overrideSyncStatus(SyncInput, std::optional<uint32_t> raw);
    // False when the signal cannot be used (index out of range, unreadable
    // file, a sine with a frequency or level that is NaN or infinite).
    bool setInput(unsigned index, const InputSignal&);
    // Appends physical output `index` to a raw S32LE file; empty path stops.
    bool tapOutput(unsigned index, const std::string& path);
    Frame lastFrame() const;
    CardStats stats() const;

    // ---- faults ----
    // A failing command reports failureCode (0 gives reg::kFailInjected: a
    // failure always has a code); commands 0 = until cleared.
    void setMcuFault(McuFault, uint32_t failureCode = reg::kFailInjected, unsigned commands = 0);
    void setMcuTiming(const McuTiming&);
    McuTiming mcuTiming() const;
    void setFlashFault(const FlashFault&);
    void injectDmaError(const DmaFault&);
    // A lasting error of one channel: statusBits (of status bits 23-1) are
    // recorded and the engine stops, now if it is busy and at every later
    // start; 0 ends the error (recorded bits stay until the host clears them).
    void setXdmaError(DmaDirection, uint32_t statusBits);
    uint32_t xdmaError(DmaDirection) const;  // the lasting error set, 0 when none
    void holdInterrupts(bool hold);     // held: no message leaves the card until released
    void surpriseRemove();              // registers read 0xFFFFFFFF from now on
    bool removed() const;

    // ---- registers and memory, for tests and the machine ----
    uint32_t read(Bar, uint32_t offset);          // as the host reads (side effects apply)
    void write(Bar, uint32_t offset, uint32_t value);
    uint32_t peek(Bar, uint32_t offset) const;    // no side effects (meters: the running window)
    std::vector<uint8_t> flashPage(uint32_t page) const;
    void programFlashPage(uint32_t page, const std::vector<uint8_t>& bytes);  // factory programmer
    uint32_t flashPages() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace sim
