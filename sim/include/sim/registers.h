// The register map of the simulated cards, declared once: block bases in the
// user BAR (BAR 0) and the XDMA BAR (BAR 1), register offsets inside each
// block, and the bit fields that more than one place needs. sim/README.md
// says what every register does.
#pragma once

#include <cstdint>

namespace sim::reg {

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

// microcontroller block
constexpr uint32_t kMcuVersion = 0x00;
constexpr uint32_t kMcuStatus = 0x04;
constexpr uint32_t kMcuFailure = 0x08;
constexpr uint32_t kMcuCommand = 0x0C;
constexpr uint32_t kMcuClockControl = 0x10;
constexpr uint32_t kMcuPriorities = 0x14;
constexpr uint32_t kMcuClock = 0x18;
constexpr uint32_t kMcuCommandsDone = 0x1C;

// microcontroller command bytes and the status word
constexpr uint32_t kCmdWritePage = 0x0A;
constexpr uint32_t kCmdReadPage = 0x10;
constexpr uint32_t kCmdApplyList = 0x14;
constexpr uint32_t kMcuRefused = 1;
constexpr uint32_t kMcuBusyBit = 1u << 1;
constexpr uint32_t kMcuFailedBit = 1u << 0;
constexpr uint32_t kListFormat = 3;            // bits 8-15 of a 0x14 command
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

// clock configuration (control 0x28) and sync status (0x2C..0x34) fields
constexpr uint32_t kClkRequestedMask = 0x1F;
constexpr unsigned kClkCurrentShift = 16;
constexpr unsigned kClkSourceShift = 21;
constexpr uint32_t kClkChanged = 1u << 31;
constexpr uint32_t kSyncPresent = 1u << 8;
constexpr uint32_t kSyncLocked = 1u << 4;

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

// mixer and amplifier blocks
constexpr uint32_t kUnitVersion = 0x04;
constexpr uint32_t kMixerFirst = 0x08;           // 32 registers to 0x84
constexpr uint32_t kAmpFirst = 0x0C;             // 8 registers to 0x28

// meter block
constexpr uint32_t kMeterVersion = 0x04;
constexpr uint32_t kMeterFirst = 0x0C;           // level 0x0C + 8i, peak 0x10 + 8i
constexpr uint32_t kMeterThreshold = 0x8C;
constexpr uint32_t kMeterClipFlags = 0x90;
constexpr unsigned kMeterChannels = 16;

// mixer cross-point of hardware column k (0-3 playback, 4-7 physical
// inputs) into output b (0-3 physical outputs, 4-7 recording)
constexpr uint32_t mixerRegister(unsigned output, unsigned column) { return kMixerFirst + 4 * (4 * output + column / 2); }
constexpr unsigned mixerShift(unsigned column) { return (column & 1) ? 10 : 0; }

// ---- user BAR blocks (64-channel model) ------------------------------------
constexpr uint32_t kMadiControl = 0x70000;
constexpr uint32_t kMadiInRouting = 0x71000;
constexpr uint32_t kMadiGains = 0x72000;
constexpr uint32_t kMadiOutRouting = 0x73000;

// ---- XDMA BAR ----------------------------------------------------------------
constexpr uint32_t kH2c = 0x0000;
constexpr uint32_t kC2h = 0x1000;
constexpr uint32_t kIrq = 0x2000;
constexpr uint32_t kConfig = 0x3000;
constexpr uint32_t kH2cSgdma = 0x4000;
constexpr uint32_t kC2hSgdma = 0x5000;
constexpr uint32_t kSgdmaCommon = 0x6000;

constexpr uint32_t kXdmaIdBase = 0x1FC00000;
constexpr uint32_t kXdmaVersion = 6;
constexpr uint32_t kXdmaStream = 1u << 15;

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

// config block
constexpr uint32_t kCfgPayload = 0x08;
constexpr uint32_t kCfgReadRequest = 0x0C;
constexpr uint32_t kCfgSystemId = 0x10;
constexpr uint32_t kCfgMsiEnable = 0x14;
constexpr uint32_t kCfgDataWidth = 0x18;
constexpr uint32_t kCfgUserPayload = 0x40;
constexpr uint32_t kCfgUserReadRequest = 0x44;

// descriptor
constexpr uint32_t kDescMagic = 0xAD4B;
constexpr uint32_t kDescStop = 1u << 0;
constexpr uint32_t kDescCompleted = 1u << 1;
constexpr uint32_t kDescEop = 1u << 4;
constexpr uint32_t kDescBytes = 32;
constexpr uint32_t kWritebackMagic = 0x52B4;

}  // namespace sim::reg
