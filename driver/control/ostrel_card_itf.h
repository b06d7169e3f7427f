// IOstrelCard: the card object's main interface inside the driver, 105
// operations in a fixed slot order (the declaration order below, after
// the three of IUnknown). Slots 3 to 46 are common to every card; 47 to
// 104 are supplied by the model class.
#pragma once

#include <portcls.h>

#include "card_records.h"
#include "card_resources.h"
#include "endpoint_pair_desc.h"

// Declares the abstract interface through which the rest of the driver drives a card, whatever its
// model. Callers hold one pointer and reach the common operations and the model's answers through
// the same table. Control also runs from the common part to the model part: DelayedInit asks for
// the DMA parameters, then runs initializeStep, which sizes its buffers from channelsPerDirection.
// Storing the configuration calls serializeConfig in the same way.
DEFINE_GUID(IID_IOstrelCard, 0x671D1F45, 0x7E3D, 0x442C, 0x82, 0x1B, 0x92, 0x6E, 0xA9, 0x64, 0x16, 0x1D);

// Forward declarations are enough here because the interface uses these types only through
// pointers; code that looks inside them needs their own headers.
class ConfigWriter;
class OstrelSecondaryStream;  // the streaming plane's per-stream copy state
struct IStreamProgress;       // a stream's position callback (common/stream_types.h)
struct StreamAudioBuffer;     // a stream's cyclic buffer (common/stream_types.h)
struct StreamFormat;          // a stream's wave format (common/stream_types.h)
struct ITopologyNodeTables;   // what an option adds its topology nodes to

// The position in the table is part of the contract. An operation inserted before sampleCounter
// would move it from slot 52 to 53 and shift everything behind it, so callers built against the
// old order would land in the wrong function. A virtual destructor would take a slot too; lifetime
// goes through the reference count of IUnknown.
struct IOstrelCard : IUnknown {
    // 3
    virtual NTSTATUS DelayedInit(CardResources* resources, PDEVICE_OBJECT deviceObject,
                                 PDEVICE_OBJECT physicalDeviceObject) = 0;
    virtual ULONG captureEndpointCount() = 0;                     // 4
    virtual ULONG renderEndpointCount() = 0;                      // 5
    virtual ULONG endpointPairCount() = 0;                        // 6
    virtual const EndpointPairDesc* endpointPairDesc(ULONG index) = 0;  // 7
    virtual ULONG_PTR identityA(ULONG_PTR value) = 0;             // 8
    virtual ULONG_PTR identityB(ULONG_PTR value) = 0;             // 9
    // 10 to 21: gains as the topology filter names them (code: 10 bits).
    virtual ULONG setExternalInGain(ULONG index, ULONG code) = 0;   // 10
    // Gain operations return a plain ULONG, not a status. NT_SUCCESS would accept every 10-bit
    // code, 0 to 1023, and so tells nothing about failure.
    virtual ULONG externalInGain(ULONG index) = 0;                  // 11
    virtual ULONG setCaptureGain(ULONG index, ULONG code) = 0;      // 12
    virtual ULONG captureGain(ULONG index) = 0;                     // 13
    virtual ULONG setAnalogInGain(ULONG index, ULONG code) = 0;     // 14
    virtual ULONG analogInGain(ULONG index) = 0;                    // 15
    // Input comes first, then output, as in slots 99 and 100. Both are ULONG, so swapped arguments
    // compile without complaint.
    virtual ULONG setMixerGain(ULONG input, ULONG output, ULONG code) = 0;  // 16
    virtual ULONG mixerGain(ULONG input, ULONG output) = 0;         // 17
    virtual ULONG setExternalOutGain(ULONG index, ULONG code) = 0;  // 18
    virtual ULONG externalOutGain(ULONG index) = 0;                 // 19
    virtual ULONG setPlaybackGain(ULONG index, ULONG code) = 0;     // 20
    virtual ULONG playbackGain(ULONG index) = 0;                    // 21
    virtual ULONG minSamplingRate() = 0;                            // 22
    virtual ULONG maxSamplingRate() = 0;                            // 23
    // The rate comes back through the pointer and the status can report a failure; samplingRate in
    // slot 50 returns the bare number and has no such way.
    virtual NTSTATUS currentSamplingRate(PULONG rate) = 0;          // 24
    virtual NTSTATUS lockedSamplingRate(PULONG rate) = 0;           // 25
    virtual NTSTATUS changeSamplingRate(ULONG rate) = 0;            // 26
    virtual BOOLEAN isSamplingRateAccepted(ULONG rate) = 0;         // 27
    // No stream object is returned: the StreamId given here is what closeStream, startStream and
    // stopStream take, so the caller has to keep it.
    virtual NTSTATUS openStream(const StreamId* id, IStreamProgress* progress, StreamAudioBuffer* buffer,
                                const StreamFormat* format) = 0;    // 28
    virtual NTSTATUS closeStream(const StreamId* id) = 0;           // 29
    virtual NTSTATUS startStream(const StreamId* id) = 0;           // 30
    virtual NTSTATUS stopStream(const StreamId* id) = 0;            // 31
    // Holds its place in the table. Without it latencyInfo would drop from slot 33 to 32, and all
    // later operations with it.
    virtual NTSTATUS reserved32() = 0;                              // 32
    virtual NTSTATUS latencyInfo(CardLatencyInfo* info) = 0;        // 33
    virtual ULONG ringBufferBytes() = 0;                            // 34
    virtual NTSTATUS clockRegisterInfo(CardClockRegister* info) = 0;  // 35
    virtual NTSTATUS dmaConfigCopy(PDEVICE_DESCRIPTION description) = 0;  // 36
    virtual NTSTATUS currentClockSource(PULONG source) = 0;         // 37
    // Writes through a pointer to a single byte. A ULONG passed by cast would keep its other three
    // bytes, so give it a real UCHAR.
    virtual NTSTATUS syncSourceAvailable(ULONG index, PUCHAR available) = 0;  // 38
    virtual NTSTATUS setClockPriorities(ULONG packed) = 0;          // 39
    // 40 to 46: the option object's topology nodes.
    virtual ULONG addTopologyNodes(ITopologyNodeTables* tables, ULONG firstNode) = 0;      // 40
    // DelayedInit points option_ at the factory's NoOption object, so a card has an option object
    // from then on even if no other is put there.
    virtual NTSTATUS nodeCapabilities(ULONG nodeType, PULONG capabilities) = 0;            // 41
    virtual NTSTATUS nodeChannelInfo(ULONG nodeType, PLONG minimum, PLONG maximum) = 0;    // 42
    virtual NTSTATUS nodeBool(ULONG nodeType, ULONG channel, PULONG value) = 0;            // 43
    virtual NTSTATUS nodeValue(ULONG nodeType, ULONG channel, PLONG value) = 0;            // 44
    // Takes a BOOLEAN although nodeBool reports a ULONG. Passing a ULONG straight on keeps only
    // its low byte: 0x100 would arrive as FALSE, so compare with zero first.
    virtual NTSTATUS setNodeBool(ULONG nodeType, ULONG channel, BOOLEAN value) = 0;        // 45
    virtual NTSTATUS setNodeValue(ULONG nodeType, ULONG channel, LONG value) = 0;          // 46

    // ---- model operations ----
    virtual PCSTR modelName() = 0;                                  // 47
    virtual ULONG instanceNumber() = 0;                             // 48
    virtual NTSTATUS setSamplingRate(ULONG rate) = 0;               // 49
    virtual ULONG samplingRate() = 0;                               // 50
    virtual BOOLEAN isSamplingRateSupported(ULONG rate) = 0;        // 51
    // If the counter runs through all 32 bits, take differences in ULONG arithmetic so that they
    // survive a wrap: 5 - 0xFFFFFFFB gives 10.
    virtual ULONG sampleCounter() = 0;                              // 52
    // Called by DelayedInit once the fields and mutexes are reset. Success promises a usable mcu_,
    // since flash is read right afterwards. Failing after the attach is allowed, because
    // DelayedInit then detaches the card.
    virtual NTSTATUS initializeStep(CardResources* resources, PDEVICE_OBJECT deviceObject) = 0;  // 53
    virtual ULONG modelCaptureEndpointCount() = 0;                  // 54
    virtual ULONG modelRenderEndpointCount() = 0;                   // 55
    virtual ULONG minSupportedSamplingRate() = 0;                   // 56
    virtual ULONG maxSupportedSamplingRate() = 0;                   // 57
    virtual const EndpointPairDesc* modelEndpointPairDesc(ULONG index) = 0;  // 58
    // Must not change during a start: fillDmaConfig derives the DMA maximum from it and
    // allocateRingBuffers asks again for the buffer size. A larger second answer would exceed what
    // was declared.
    virtual ULONG channelsPerDirection() = 0;                       // 59
    virtual ULONG modelRingBufferBytes() = 0;                       // 60
    virtual ULONG playbackChannelCount() = 0;                       // 61
    virtual NTSTATUS gpioAmount(PULONG gpiCount, PULONG gpoCount) = 0;  // 62
    virtual ULONG captureChannelCount() = 0;                        // 63
    virtual OstrelSecondaryStream* playbackStreamSlot(ULONG endpointIndex) = 0;   // 64
    virtual OstrelSecondaryStream* captureStreamSlot(ULONG endpointIndex) = 0;    // 65
    virtual NTSTATUS setGpo(ULONG index, ULONG state) = 0;          // 66
    virtual NTSTATUS gpioState(BOOLEAN isInput, ULONG index, PULONG state) = 0;  // 67
    virtual NTSTATUS clockSource(PULONG source) = 0;                // 68
    virtual NTSTATUS syncSignalPresent(ULONG index, PUCHAR present) = 0;  // 69
    // The double pointer gives access to the entry itself, so a caller can replace the stream
    // pointer in it; slots 64 and 65 return only the stream pointer.
    virtual OstrelSecondaryStream** openPlaybackEntry(ULONG endpointIndex) = 0;   // 70
    virtual NTSTATUS syncSourceLock(ULONG index, SyncSourceLockState* state) = 0;  // 71
    virtual OstrelSecondaryStream** openCaptureEntry(ULONG endpointIndex) = 0;    // 72
    virtual OstrelSecondaryStream** runningPlaybackEntry(ULONG endpointIndex) = 0; // 73
    virtual OstrelSecondaryStream** runningCaptureEntry(ULONG endpointIndex) = 0;  // 74
    virtual NTSTATUS applyDefaults() = 0;                           // 75
    virtual NTSTATUS restoreDefaultSamplingRate() = 0;              // 76
    virtual NTSTATUS hwUnits(CardHwUnits* units) = 0;               // 77
    // The array parameter is really a pointer: the compiler does not check for kDumpWords
    // elements, and sizeof(words) inside yields the pointer size.
    virtual NTSTATUS dumpRegisters(ULONG words[kDumpWords]) = 0;    // 78
    virtual NTSTATUS setAsrc(ULONG on) = 0;                         // 79
    virtual NTSTATUS asrc(PUCHAR on) = 0;                           // 80
    virtual NTSTATUS setControlWord(ULONG value) = 0;               // 81
    virtual NTSTATUS controlWord(PULONG value) = 0;                 // 82
    // Build the value in ULONG64, as a shift done in 32 bits loses the upper half. The getter
    // fills a record for one index, so its result cannot be passed back here as it is.
    virtual NTSTATUS setPortConfig(ULONG64 packed) = 0;             // 83
    virtual NTSTATUS portConfig(ULONG index, PortConfigState* state) = 0;  // 84
    virtual NTSTATUS channelIndicators(ULONG count, ChannelIndicator* records) = 0;  // 85
    virtual NTSTATUS setClipThreshold(ULONG threshold) = 0;         // 86
    virtual NTSTATUS clipThreshold(PULONG threshold) = 0;           // 87
    // 88 to 100: gain registers by bank (see the model class).
    virtual ULONG setAmpOutGain(ULONG index, ULONG code) = 0;       // 88
    virtual ULONG ampOutGain(ULONG index) = 0;                      // 89
    // Not a gain, although it lies within 88 to 100. It has to stay between ampOutGain and
    // setAmpInGain to keep the slot numbers.
    virtual ULONG defaultSamplingRate() = 0;                        // 90
    virtual ULONG setAmpInGain(ULONG index, ULONG code) = 0;        // 91
    virtual ULONG ampInGain(ULONG index) = 0;                       // 92
    virtual ULONG setCodecGain(ULONG index, ULONG code) = 0;        // 93
    virtual ULONG codecGain(ULONG index) = 0;                       // 94
    virtual ULONG setAmpInAuxGain(ULONG index, ULONG code) = 0;     // 95
    virtual ULONG ampInAuxGain(ULONG index) = 0;                    // 96
    virtual ULONG setAmpOutAuxGain(ULONG index, ULONG code) = 0;    // 97
    virtual ULONG ampOutAuxGain(ULONG index) = 0;                   // 98
    virtual ULONG setMixerCrossPoint(ULONG input, ULONG output, ULONG code) = 0;  // 99
    virtual ULONG mixerCrossPoint(ULONG input, ULONG output) = 0;   // 100
    virtual ULONG channelsPerEndpoint() = 0;                        // 101
    // Runs with the flash mutex held and the exchange memory zeroed for the writer, so an
    // implementation must not start flash transfers or use that memory otherwise. An error
    // returned here ends the store before flash is written, and the old record stays.
    virtual NTSTATUS serializeConfig(ConfigWriter* writer) = 0;     // 102
    // DelayedInit asks for both parameters before identity_ is filled and pcie_ is created, so the
    // answers must not depend on either.
    virtual ULONG dmaParameterA() = 0;                              // 103
    virtual ULONG dmaParameterB() = 0;                              // 104
};
typedef IOstrelCard* POSTRELCARD;
