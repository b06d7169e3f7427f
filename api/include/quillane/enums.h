// The API's codes. Every enumeration is a plain 32-bit one, so that a code
// converts to and from its number.
#pragma once

#include <cstdint>

namespace Ostrel {
namespace Enum {

// Result of the operations; 0 is success.
enum OstrelErrorCode_ : int32_t {
    Success = 0,
    MemoryAllocationFailed = 1,
    MemoryFreeingFailed = 2,
    NotInitialized = 3,
    IoctlFailed = 4,
    InvalidParameter = 5,
    DeviceOpenFailed = 6,
    FileOpenFailed = 7,
    InvalidCardHandle = 8,
    NoCardDiscovered = 9,
    HwLatencySetFailed = 10,
    FirmwareTransferFailed = 13,
    ProdDataUpdateFailed = 14,
    InvalidFirmwareFile = 15,
    FlashLocked = 18,
    InvalidClockPriorities = 20,
    Subscribed = 21,
    SubscriptionReplaced = 22,
    InvalidSubscription = 23,
    Unsubscribed = 25,
    EventPollingRateSet = 28,
    InvalidEventPollingRate = 29,
    EventThreadFailed = 30,
    InvalidVumetersPollingRate = 31,
};

// Card models, from the PCI subsystem identifier.
enum OstrelModelId_ : int32_t {
    OSTREL_LOOPBACK = 0,
    OSTREL_MADI = 1,
    OSTREL_K1 = 2,
    OSTREL_K2 = 3,
    OSTREL_K3 = 4,
    OSTREL_K4 = 5,
    OSTREL_K5 = 6,
};

// Sampling rates: the 8000 family doubling, then the 11025 family, then
// the 24000 family.
enum OstrelCardSampleRateCode_ : int32_t {
    Rate8000 = 0,
    Rate16000 = 1,
    Rate32000 = 2,
    Rate64000 = 3,
    Rate128000 = 4,
    Rate11025 = 5,
    Rate22050 = 6,
    Rate44100 = 7,
    Rate88200 = 8,
    Rate176400 = 9,
    Rate24000 = 10,
    Rate48000 = 11,
    Rate96000 = 12,
    Rate192000 = 13,
};

// Clock sources; a card has sources 0 to 3.
enum OstrelSyncSourceCode_ : int32_t {
    SyncWordclock = 0,
    SyncAes11 = 1,
    SyncDigitalAudio = 2,
    SyncInternal = 3,
    SyncVideoReference = 4,
    SyncIntercardBus = 5,
};

enum OstrelSyncSourceLockCode_ : int32_t {
    LockLocked = 0,
    LockNotLocked = 1,
    LockNoSignal = 2,
};

// A position of the clock priority list names a source; 4 stands for none.
enum OstrelClockPriorityCode_ : int32_t {
    PriorityWordclock = 0,
    PriorityAes11 = 1,
    PriorityDigitalAudio = 2,
    PriorityInternal = 3,
    PriorityNone = 4,
};

enum OstrelIntercardSyncCode_ : int32_t {
    IntercardMaster = 0,
    IntercardSlave = 1,
};

// Hardware latencies; the value in samples is in the enumerator's name.
enum OstrelCardHwLatencyCode_ : int32_t {
    Latency24 = 0,
    Latency32 = 1,
    Latency48 = 2,
    Latency64 = 3,
    Latency96 = 4,
    Latency128 = 5,
    Latency256 = 6,
    Latency512 = 7,
    Latency1024 = 8,
    Latency2048 = 9,
    Latency4096 = 10,
    Latency8192 = 11,
};

// Event kinds of the subscriptions; the value is the callback slot.
enum subProperties_ : int32_t {
    GpiStateChanged = 0,
    GpoStateChanged = 1,
    ClockSourceChanged = 2,
    ClockFrequencyChanged = 3,
    ChannelIndicatorsReady = 4,
};

}  // namespace Enum

using Enum::OstrelCardHwLatencyCode_;
using Enum::OstrelCardSampleRateCode_;
using Enum::OstrelClockPriorityCode_;
using Enum::OstrelErrorCode_;
using Enum::OstrelIntercardSyncCode_;
using Enum::OstrelModelId_;
using Enum::OstrelSyncSourceCode_;
using Enum::OstrelSyncSourceLockCode_;
using Enum::subProperties_;

}  // namespace Ostrel
