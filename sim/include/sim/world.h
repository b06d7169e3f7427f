// What the simulated world connects to a card: signals on the physical
// inputs, sync-input signals, and the controls a test or the machine uses to
// inject faults.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// Raw sample files: one channel, little-endian, no header.
enum class SampleFormat { S16LE, S32LE };

// The signal on one physical input (K1: 0 and 1 analog, 2 and 3 AES/EBU).
struct InputSignal {
    enum class Kind { Silence, Sine, File, Loopback };
    Kind kind = Kind::Silence;
    double frequencyHz = 1000.0;   // Sine
    double levelDbfs = 0.0;        // Sine: peak level, 0 = full scale
    std::string path;              // File
    SampleFormat format = SampleFormat::S32LE;
    bool loop = true;              // File: restart at the end, else silence
    unsigned fromOutput = 0;       // Loopback: the physical output cabled to this input
    // Rate of the source material (File) or of the incoming AES stream
    // (digital inputs); 0 = runs at the card's own rate.
    uint32_t rateHz = 0;

    static InputSignal silence() { return {}; }
    static InputSignal sine(double frequencyHz, double levelDbfs)
    {
        InputSignal s;
        s.kind = Kind::Sine;
        s.frequencyHz = frequencyHz;
        s.levelDbfs = levelDbfs;
        return s;
    }
    static InputSignal file(std::string path, SampleFormat format = SampleFormat::S32LE, bool loop = true)
    {
        InputSignal s;
        s.kind = Kind::File;
        s.path = std::move(path);
        s.format = format;
        s.loop = loop;
        return s;
    }
    static InputSignal loopback(unsigned fromOutput)
    {
        InputSignal s;
        s.kind = Kind::Loopback;
        s.fromOutput = fromOutput;
        return s;
    }
};

// Source codes of the clock: 0 word clock, 1 AES11, 2 digital audio input,
// 3 internal.
enum class SyncInput : unsigned { WordClock = 0, Aes11 = 1, DigitalAudio = 2 };
constexpr unsigned kInternalClock = 3;

// A signal on a sync input. A present signal whose rate is one the card can
// measure (32000, 44100, 48000 and their doubles and quadruples) is locked.
struct SyncSignal {
    bool present = false;
    uint32_t rateHz = 48000;
};

// Microcontroller faults (see sim/README.md, "Fault injection").
enum class McuFault {
    None,
    Silent,   // never acknowledges; the command is lost
    Refuse,   // answers status 1, then the failure code
    Fail,     // acknowledges, works, then completes with the failure code
};

// Delays of the microcontroller, counted from the write of the command
// register on the layer's clock.
struct McuTiming {
    int64_t acknowledgeNs = 8'000;      // command written -> acknowledged (or refused)
    int64_t refusalCodeNs = 40'000;     // refusal -> failure code written
    int64_t pageReadNs = 1'500'000;     // 0x10: flash page into the exchange memory
    int64_t pageWriteNs = 30'000'000;   // 0x0A: erase and program one page
    int64_t listBaseNs = 200'000;       // 0x14: fixed part
    int64_t listEntryNs = 10'000;       // 0x14: per register written
};

struct FlashFault {
    enum class Kind { None, Fail, Tear };
    Kind kind = Kind::None;
    int32_t page = -1;            // the page it hits; -1 = any page
    unsigned count = 1;           // page writes it hits; 0 = until cleared
    uint32_t failureCode = 0x11;  // Fail: the microcontroller's failure code
    uint32_t tornBytes = 2048;    // Tear: bytes programmed before the tear
    bool reportTear = false;      // Tear: the command fails too (else it reports success)
};

enum class DmaDirection { H2C, C2H };

// An error on one future descriptor of a channel: when it finishes, its
// status gets these bits instead of descriptor_completed.
struct DmaFault {
    DmaDirection direction = DmaDirection::H2C;
    uint32_t statusBits = 1u << 9;  // read error (unsupported request)
    unsigned afterDescriptors = 0;  // 0 = the next descriptor to finish
    bool halt = false;              // the engine stops after it
};

}  // namespace sim
