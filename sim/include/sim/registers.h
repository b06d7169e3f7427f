// The register map of the simulated cards, declared once: block bases in the
// user BAR (BAR 0) and the XDMA BAR (BAR 1), register offsets inside each
// block, their bit fields, power-on values, unit versions and identifiers,
// and the flash layout the microcontroller knows. The register tables of
// sim/src take every value from here; sim/README.md says what every register
// does.
#pragma once

#include <cstdint>

namespace sim::reg {

// ---- PCI configuration space (256 bytes) -----------------------------------
constexpr uint32_t kConfigSpaceBytes = 256;
constexpr uint32_t kPciVendor = 0x00, kPciDevice = 0x02, kPciCommand = 0x04, kPciStatus = 0x06,
                   kPciRevision = 0x08, kPciClass = 0x09, kPciBar0 = 0x10, kPciBar1 = 0x14,
                   kPciSubsystemVendor = 0x2C, kPciSubsystem = 0x2E, kPciCapabilities = 0x34,
                   kPciInterruptLine = 0x3C, kPciInterruptPin = 0x3D, kPciMinGrant = 0x3E, kPciMaxLatency = 0x3F;
constexpr uint16_t kPciCommandValue = 0x0006;    // memory space, bus master
constexpr uint16_t kPciStatusValue = 0x0010;     // capability list
constexpr uint32_t kPciClassAudio = 0x040100;    // multimedia audio controller (class, subclass, interface)
constexpr uint8_t kPciInterruptLineValue = 0x0B;
constexpr uint8_t kPciInterruptPinA = 0x01;
constexpr unsigned kSubsystemModelShift = 5;     // subsystem ID bits 5-7: the model code
constexpr uint16_t kSubsystemModelBits = 0x00E0;
// MSI capability: one message, 64-bit address, enabled by the system
constexpr uint32_t kMsiCapability = 0x40;
constexpr uint8_t kMsiCapabilityId = 0x05;
constexpr uint16_t kMsiControlValue = 0x0081;    // enabled, 64-bit, one message
// PCI Express capability, version 2 endpoint: 512-byte payload supported,
// device control with the negotiated sizes, link 5 GT/s x1
constexpr uint32_t kPcieCapability = 0x60;
constexpr uint8_t kPcieCapabilityId = 0x10;
constexpr uint16_t kPcieCapabilitiesValue = 0x0002;
constexpr uint32_t kPcieDeviceCapabilitiesValue = 0x00000002;
constexpr uint32_t kPcieDeviceControl = 0x08;    // from the capability: bits 7:5 payload, 14:12 read request
constexpr unsigned kPciePayloadShift = 5, kPcieReadRequestShift = 12;
constexpr uint32_t kPcieLinkStatus = 0x12;
constexpr uint16_t kPcieLinkStatusValue = 0x0012;  // 5 GT/s, x1

// ---- BAR sizes -------------------------------------------------------------
constexpr uint32_t kUserBarBytes = 0x80000;
constexpr uint32_t kXdmaBarBytes = 0x10000;

// ---- user BAR blocks (Ostrel-K1) -------------------------------------------
constexpr uint32_t kGpio = 0x45000;
constexpr uint32_t kExchange = 0x50000;
constexpr uint32_t kExchangeBytes = 0x2000;
constexpr uint32_t kMcu = 0x60000;
constexpr uint32_t kControl = 0x70000;
constexpr uint32_t kCodec = 0x71000;
constexpr uint32_t kMixer = 0x73000;
constexpr uint32_t kAmpIn = 0x79000;
constexpr uint32_t kMeters = 0x7A000;
constexpr uint32_t kAmpOut = 0x7C000;
constexpr uint32_t kBlockBytes = 0x1000;

// GPIO block
constexpr uint32_t kGpioInputs = 0x00;
constexpr uint32_t kGpioOutputs = 0x08;
constexpr unsigned kGpiCount = 2;
constexpr unsigned kGpoCount = 2;
constexpr uint32_t kGpoBits = 0x3;

// microcontroller block
constexpr uint32_t kMcuVersion = 0x00;
constexpr uint32_t kMcuStatus = 0x04;
constexpr uint32_t kMcuFailure = 0x08;
constexpr uint32_t kMcuCommand = 0x0C;
constexpr uint32_t kMcuClockControl = 0x10;
constexpr uint32_t kMcuPriorities = 0x14;
constexpr uint32_t kMcuClock = 0x18;
constexpr uint32_t kMcuCommandsDone = 0x1C;
constexpr uint32_t kMcuVersionValue = 0x00010003;
constexpr uint32_t kMcuClockControlReset = 3;
constexpr uint32_t kMcuAutoSelect = 1u << 0;      // clock control: choose from the priority list
constexpr uint32_t kMcuPrioritiesReset = 0x103;   // internal, word clock, AES11
constexpr uint32_t kMcuPrioritiesBits = 0xFFF;   // three 4-bit source codes, priority 0 lowest bits
constexpr unsigned kPriorityFieldBits = 4;

// microcontroller command bytes and the status word
constexpr uint32_t kCmdWritePage = 0x0A;
constexpr uint32_t kCmdReadPage = 0x10;
constexpr uint32_t kCmdApplyList = 0x14;
constexpr uint32_t kMcuRefused = 1;
constexpr uint32_t kMcuBusyBit = 1u << 1;
constexpr uint32_t kMcuFailedBit = 1u << 0;
constexpr uint32_t kCmdByteBits = 0xFF;        // command word: bits 0-7 the command byte
constexpr unsigned kCmdPageShift = 8;          // 0x0A, 0x10: bits 8-23 the page
constexpr uint32_t kCmdPageBits = 0xFFFF;
constexpr unsigned kCmdStatusShift = 8;        // status word: the command byte at bits 8-15
constexpr unsigned kListFormatShift = 8;       // 0x14: bits 8-15 the format, 16-31 the entry count
constexpr unsigned kListCountShift = 16;
constexpr uint32_t kListFormat = 3;
constexpr uint32_t kListTerminator = 0xEA510101;

// microcontroller failure codes (register 2)
constexpr uint32_t kFailUnknownCommand = 0x01;
constexpr uint32_t kFailPageOutOfRange = 0x10;
constexpr uint32_t kFailFlashWrite = 0x11;
constexpr uint32_t kFailListFormat = 0x20;
constexpr uint32_t kFailListTooLong = 0x21;
constexpr uint32_t kFailListTerminator = 0x22;
constexpr uint32_t kFailListEntry = 0x23;
constexpr uint32_t kFailInjected = 0x30;  // an injected failure that names no code of its own

// ---- flash, as the microcontroller knows it --------------------------------
constexpr uint32_t kFlashPageBytes = 4096;
constexpr uint8_t kFlashErased = 0xFF;
constexpr uint32_t kFlashMinimumBytes = 8u << 20;
constexpr uint32_t kStartupConfigPage = 0x618;
constexpr uint32_t kProductionPage = 0x628;
// The start-up record older software left in the production page, replayed
// at power-on: from byte 16, a u32 whose low byte is the format, at +8 the
// entry count, at +12 the entries and their terminator.
constexpr uint32_t kStartupRecordOffset = 16;
constexpr uint32_t kStartupRecordFormat = 2;
constexpr uint32_t kStartupRecordCount = 8;
constexpr uint32_t kStartupRecordEntries = 12;
constexpr uint32_t kStartupRecordMaxEntries = (kFlashPageBytes - kStartupRecordOffset - kStartupRecordEntries - 4) / 8;

// control block
constexpr uint32_t kCtlVersion = 0x04;
constexpr uint32_t kCtlSampleCounter = 0x18;
constexpr uint32_t kCtlScratch = 0x1C;
constexpr uint32_t kCtlOption = 0x24;
constexpr uint32_t kCtlClockConfig = 0x28;
constexpr uint32_t kCtlWordClockStatus = 0x2C;   // then AES11 0x30, digital input 0x34
constexpr uint32_t kCtlPortConfig0 = 0x38;       // and 0x3C
constexpr uint32_t kCtlControlWord = 0x40;
constexpr uint32_t kCtlDesignId = 0x100;
constexpr uint32_t kCtlBuild = 0x104;
constexpr uint32_t kBuildFactoryImage = 1u << 31;
constexpr uint32_t kK1ControlVersion = 0x00010004;
constexpr uint32_t kK1DesignId = 0x4B310100;

// clock configuration (control 0x28) and sync status (0x2C..0x34) fields
constexpr uint32_t kClkRequestedMask = 0x1F;
constexpr unsigned kClkCurrentShift = 16;
constexpr unsigned kClkSourceShift = 21;
constexpr uint32_t kClkChanged = 1u << 31;
constexpr uint32_t kClkStoredBits = 0x7F00FFFF;  // kept as written; 16-23 are the current fields
constexpr uint32_t kClkConfigReset = 7;          // 48000 Hz requested
constexpr uint32_t kSyncPresent = 1u << 8;
constexpr uint32_t kSyncLocked = 1u << 4;
constexpr uint32_t kSyncFrequencyBits = 0xF;
constexpr uint32_t kSyncUnknownFrequency = 3;

// microphone option register (control 0x24)
constexpr uint32_t kOptPresent = 1u << 31;
constexpr uint32_t kOptWritable = 0x00FF3F3F;
constexpr unsigned optGainShift(unsigned c) { return 8 * c; }
constexpr uint32_t optPhantom(unsigned c) { return 1u << (3 * c + 16); }
constexpr uint32_t optPad(unsigned c) { return 1u << (3 * c + 17); }
constexpr uint32_t optInvert(unsigned c) { return 1u << (3 * c + 18); }
constexpr uint32_t optMicEnable(unsigned c) { return 1u << (c + 22); }

// port configuration (control 0x38, 0x3C)
constexpr uint32_t kPortWritable = 0x81FFFF00;
constexpr uint32_t kPortEnable = 1u << 31;
constexpr uint32_t kPortRunning = 1u << 25;

// codec block
constexpr uint32_t kCodecVersion = 0x04;
constexpr uint32_t kCodecGain0 = 0x08;           // and 0x0C
constexpr uint32_t kCodecBypass = 0x10;
constexpr uint32_t kCodecUnitVersion = 0x00010000;
constexpr uint32_t kCodecUnity = 174;            // line gain code of 0 dB
constexpr uint32_t kCodecGainTop = 254;          // +40 dB; higher codes act as this one
constexpr uint32_t kCodecBypassReset = 1;        // the converter out of the path

// mixer and amplifier blocks
constexpr uint32_t kUnitVersion = 0x04;
constexpr uint32_t kMixerFirst = 0x08;           // 32 registers to 0x84
constexpr unsigned kMixerRegisters = 32;
constexpr uint32_t kMixerBits = 0xFFFFF;         // two 10-bit codes
constexpr uint32_t kMixerUnitVersion = 0x00010002;
constexpr uint32_t kAmpFirst = 0x0C;             // 8 registers to 0x28
constexpr unsigned kAmpRegisters = 8;
constexpr uint32_t kAmpUnitVersion = 0x00010001;
constexpr uint32_t kGainCodeBits = 0x3FF;        // amplifier, cross-point and codec codes
constexpr uint32_t kAmpUnity = 901;              // amplifier and cross-point code of 0 dB

// meter block
constexpr uint32_t kMeterVersion = 0x04;
constexpr uint32_t kMeterFirst = 0x0C;           // level 0x0C + 8i, peak 0x10 + 8i
constexpr uint32_t kMeterThreshold = 0x8C;
constexpr uint32_t kMeterClipFlags = 0x90;
constexpr unsigned kMeterChannels = 16;
constexpr uint32_t kMeterUnitVersion = 0x00010001;
constexpr uint32_t kMeterThresholdReset = 0x7FFFFFFF;  // 0 dBFS

// mixer cross-point of hardware column k (0-3 playback, 4-7 physical
// inputs) into output b (0-3 physical outputs, 4-7 recording)
constexpr uint32_t mixerRegister(unsigned output, unsigned column) { return kMixerFirst + 4 * (4 * output + column / 2); }
constexpr unsigned mixerShift(unsigned column) { return (column & 1) ? 10 : 0; }

// ---- user BAR blocks (64-channel model) ------------------------------------
constexpr uint32_t kMadiControl = 0x70000;
constexpr uint32_t kMadiInRouting = 0x71000;
constexpr uint32_t kMadiGains = 0x72000;
constexpr uint32_t kMadiOutRouting = 0x73000;
constexpr uint32_t kMadiControlVersion = 0x00010000;
constexpr uint32_t kMadiDesignId = 0x4D440100;
constexpr unsigned kMadiChannels = 64;           // words of its DMA frame

// ---- XDMA BAR ----------------------------------------------------------------
constexpr uint32_t kH2c = 0x0000;
constexpr uint32_t kC2h = 0x1000;
constexpr uint32_t kIrq = 0x2000;
constexpr uint32_t kConfig = 0x3000;
constexpr uint32_t kH2cSgdma = 0x4000;
constexpr uint32_t kC2hSgdma = 0x5000;
constexpr uint32_t kSgdmaCommon = 0x6000;

constexpr uint32_t kXdmaBlockBytes = 0x1000;
constexpr uint32_t kChannelBytes = 0x100;        // one channel's registers in its block

// block identifiers (offset 0 of every block): 31:20 0x1FC, 19:16 target,
// 15 AXI4-Stream (channels and their SGDMA), 7:0 IP version
constexpr uint32_t kBlockIdentifier = 0x00;
constexpr uint32_t kXdmaIdBase = 0x1FC00000;
constexpr uint32_t kXdmaVersion = 6;
constexpr uint32_t kXdmaStream = 1u << 15;
constexpr uint32_t kTargetH2c = 0, kTargetC2h = 1, kTargetIrq = 2, kTargetConfig = 3, kTargetH2cSgdma = 4,
                   kTargetC2hSgdma = 5, kTargetSgdmaCommon = 6;
constexpr uint32_t xdmaIdentifier(uint32_t target, bool stream)
{
    return kXdmaIdBase | target << 16 | (stream ? kXdmaStream : 0) | kXdmaVersion;
}

// channel registers
constexpr uint32_t kChId = 0x00;
constexpr uint32_t kChControl = 0x04;
constexpr uint32_t kChControlSet = 0x08;
constexpr uint32_t kChControlClear = 0x0C;
constexpr uint32_t kChStatus = 0x40;
constexpr uint32_t kChStatusRc = 0x44;
constexpr uint32_t kChCompleted = 0x48;
constexpr uint32_t kChAlignments = 0x4C;
constexpr uint32_t kChPollLow = 0x88;
constexpr uint32_t kChPollHigh = 0x8C;
constexpr uint32_t kChIntMask = 0x90;
constexpr uint32_t kChIntMaskSet = 0x94;
constexpr uint32_t kChIntMaskClear = 0x98;
// 23:16 address alignment 1 byte, 15:8 length granularity 1 byte, 7:0 64 address bits
constexpr uint32_t kChAlignmentsValue = 0x00010140;

// channel control and status bits
constexpr uint32_t kRun = 1u << 0;
constexpr uint32_t kStDescStopped = 1u << 1;
constexpr uint32_t kStDescCompleted = 1u << 2;
constexpr uint32_t kStMagicStopped = 1u << 4;
constexpr uint32_t kStIdleStopped = 1u << 6;
constexpr uint32_t kStReadErrorUr = 1u << 9;
constexpr uint32_t kStWriteErrorUr = 1u << 14;
constexpr uint32_t kStDescErrorUr = 1u << 19;
constexpr uint32_t kStatusBits = 0x00FFFFFE;     // bits 23:1
constexpr uint32_t kCtlPollWriteback = 1u << 26;
constexpr uint32_t kCtlNoStreamWriteback = 1u << 27;
constexpr uint32_t kH2cControlBits = 0x07FFFFFF;
constexpr uint32_t kC2hControlBits = 0x0FFFFFFF;  // and bit 27
constexpr uint32_t kPollError = 1u << 31;         // poll-mode write-back: the descriptor had an error

// SGDMA registers (per channel and common)
constexpr uint32_t kSgDescLow = 0x80;
constexpr uint32_t kSgDescHigh = 0x84;
constexpr uint32_t kSgAdjacent = 0x88;
constexpr uint32_t kSgCredits = 0x8C;
constexpr uint32_t kSgcHalt = 0x10;
constexpr uint32_t kSgcHaltSet = 0x14;
constexpr uint32_t kSgcHaltClear = 0x18;
constexpr uint32_t kSgcCredit = 0x20;
constexpr uint32_t kSgcCreditSet = 0x24;
constexpr uint32_t kSgcCreditClear = 0x28;
constexpr uint32_t kSgAdjacentBits = 0x3F;
constexpr uint32_t kSgCreditsMax = 0x3FF;
constexpr uint32_t kSgcChannelBits = 0x000F000F;  // H2C channels 3:0, C2H channels 19:16

// IRQ block
constexpr uint32_t kIrqUserMask = 0x04;
constexpr uint32_t kIrqUserMaskSet = 0x08;
constexpr uint32_t kIrqUserMaskClear = 0x0C;
constexpr uint32_t kIrqChanMask = 0x10;
constexpr uint32_t kIrqChanMaskSet = 0x14;
constexpr uint32_t kIrqChanMaskClear = 0x18;
constexpr uint32_t kIrqUserRequest = 0x40;
constexpr uint32_t kIrqChanRequest = 0x44;
constexpr uint32_t kIrqUserPending = 0x48;
constexpr uint32_t kIrqChanPending = 0x4C;
constexpr uint32_t kIrqUserVectors = 0x80;       // four registers
constexpr uint32_t kIrqChanVectors = 0xA0;       // two registers
constexpr uint32_t kIrqUserBits = 0xFFFF;
constexpr uint32_t kIrqChannelBits = 0xFF;
constexpr uint32_t kVectorBits = 0x1F1F1F1F;     // four 5-bit vector fields
constexpr uint32_t kVectorField = 0x1F;

// config block
constexpr uint32_t kCfgPayload = 0x08;
constexpr uint32_t kCfgReadRequest = 0x0C;
constexpr uint32_t kCfgSystemId = 0x10;
constexpr uint32_t kCfgMsiEnable = 0x14;
constexpr uint32_t kCfgDataWidth = 0x18;
constexpr uint32_t kCfgUserPayload = 0x40;
constexpr uint32_t kCfgUserReadRequest = 0x44;
constexpr uint32_t kCfgMsiEnabled = 1;           // MSI enabled, MSI-X not
constexpr uint32_t kCfgDataWidth128 = 1;
constexpr uint32_t kCfgSizeBits = 0x7;           // programmed size code n: 128 << n bytes
constexpr uint32_t kCfgUserSizeReset = 2;        // 512 bytes

// descriptor
constexpr uint32_t kDescMagic = 0xAD4B;
constexpr uint32_t kDescStop = 1u << 0;
constexpr uint32_t kDescCompleted = 1u << 1;
constexpr uint32_t kDescEop = 1u << 4;
constexpr uint32_t kDescBytes = 32;
constexpr uint32_t kDescLengthBits = 0x0FFFFFFF;
constexpr unsigned kDescAdjacentShift = 8;       // control bits 13:8, six bits as kSgAdjacentBits
constexpr uint32_t kWritebackMagic = 0x52B4;

}  // namespace sim::reg
