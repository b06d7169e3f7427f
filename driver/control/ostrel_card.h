// OstrelCard: the abstract base of every card object. It holds the state
// common to all models and implements slots 3 to 46 of IOstrelCard; the
// model classes supply the register-level operations (slots 47 to 104).
//
// The object is a PortCls-style aggregated object: its IUnknown calls go to
// the outer unknown given at construction, and the release of its
// non-delegating unknown destroys it.
#pragma once

#include "adapter_power.h"
#include "card_option.h"
#include "mcu_ostrel.h"
#include "ostrel/control_contract.h"
#include "ostrel_card_itf.h"
#include "common/pcie_xdma_itf.h"

class CommandHandler;
class OstrelCardFactory;

constexpr ULONG kRingBuffers = 20;
constexpr ULONG kRingBytesPerChannel = 384;  // 96 frames of 32-bit samples
constexpr ULONG kMinHwLatency = 8;
constexpr ULONG kMaxHwLatency = 96;
constexpr ULONG kInitialHwLatency = 16;

// Offsets in the register window shared by every model.
constexpr ULONG kExchangeMemoryOffset = 0x50000;
constexpr ULONG kExchangeMemoryBytes = 8192;

// The flash map is the control contract's.
using ostrel::kFirmwareAreaStart;
using ostrel::kFlashPageSize;
using ostrel::kFlashSize;
using ostrel::kProductionPage;
using ostrel::kProtectedAreaEnd;
using ostrel::kStartupConfigPage;

// True when [address, address + length) lies inside the flash. Every flash
// range is checked before anything is read or written: the page commands
// carry only the page number's low bits, so an address beyond the flash
// would reach a page inside it.
inline bool liesInFlash(ULONG address, ULONG length) { return ULONG64(address) + length <= kFlashSize; }

class OstrelCard : public IOstrelCard, public AdapterPower, public CUnknown {
public:
    OstrelCard(PUNKNOWN outerUnknown, OstrelCardFactory* factory);
    ~OstrelCard() override;

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    // ---- IOstrelCard, common slots ----
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS DelayedInit(CardResources* resources, PDEVICE_OBJECT deviceObject,
                         PDEVICE_OBJECT physicalDeviceObject) override;
    ULONG captureEndpointCount() override { return modelCaptureEndpointCount(); }
    ULONG renderEndpointCount() override { return modelRenderEndpointCount(); }
    ULONG endpointPairCount() override;
    const EndpointPairDesc* endpointPairDesc(ULONG index) override { return modelEndpointPairDesc(index); }
    ULONG_PTR identityA(ULONG_PTR value) override { return value; }
    ULONG_PTR identityB(ULONG_PTR value) override { return value; }
    ULONG setExternalInGain(ULONG index, ULONG code) override { return setAmpInAuxGain(index, code); }
    ULONG externalInGain(ULONG index) override { return ampInAuxGain(index); }
    ULONG setCaptureGain(ULONG index, ULONG code) override { return setAmpOutAuxGain(index, code); }
    ULONG captureGain(ULONG index) override { return ampOutAuxGain(index); }
    ULONG setAnalogInGain(ULONG index, ULONG code) override { return setCodecGain(index, code); }
    ULONG analogInGain(ULONG index) override { return codecGain(index); }
    ULONG setMixerGain(ULONG input, ULONG output, ULONG code) override { return setMixerCrossPoint(input, output, code); }
    ULONG mixerGain(ULONG input, ULONG output) override { return mixerCrossPoint(input, output); }
    ULONG setExternalOutGain(ULONG index, ULONG code) override { return setAmpOutGain(index, code); }
    ULONG externalOutGain(ULONG index) override { return ampOutGain(index); }
    ULONG setPlaybackGain(ULONG index, ULONG code) override { return setAmpInGain(index, code); }
    ULONG playbackGain(ULONG index) override { return ampInGain(index); }
    ULONG minSamplingRate() override;
    ULONG maxSamplingRate() override;
    NTSTATUS currentSamplingRate(PULONG rate) override;
    NTSTATUS lockedSamplingRate(PULONG rate) override;
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS changeSamplingRate(ULONG rate) override;
    BOOLEAN isSamplingRateAccepted(ULONG rate) override;
    NTSTATUS openStream(const StreamId* id, IStreamProgress* progress, StreamAudioBuffer* buffer,
                        const StreamFormat* format) override;
    NTSTATUS closeStream(const StreamId* id) override;
    NTSTATUS startStream(const StreamId* id) override;
    NTSTATUS stopStream(const StreamId* id) override;
    NTSTATUS reserved32() override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS latencyInfo(CardLatencyInfo* info) override;
    ULONG ringBufferBytes() override { return modelRingBufferBytes(); }
    NTSTATUS clockRegisterInfo(CardClockRegister* info) override;
    NTSTATUS dmaConfigCopy(PDEVICE_DESCRIPTION description) override;
    NTSTATUS currentClockSource(PULONG source) override { return clockSource(source); }
    NTSTATUS syncSourceAvailable(ULONG index, PUCHAR available) override { return syncSignalPresent(index, available); }
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS setClockPriorities(ULONG packed) override;
    ULONG addTopologyNodes(ITopologyNodeTables* tables, ULONG firstNode) override;
    NTSTATUS nodeCapabilities(ULONG nodeType, PULONG capabilities) override;
    NTSTATUS nodeChannelInfo(ULONG nodeType, PLONG minimum, PLONG maximum) override;
    NTSTATUS nodeBool(ULONG nodeType, ULONG channel, PULONG value) override;
    NTSTATUS nodeValue(ULONG nodeType, ULONG channel, PLONG value) override;
    NTSTATUS setNodeBool(ULONG nodeType, ULONG channel, BOOLEAN value) override;
    NTSTATUS setNodeValue(ULONG nodeType, ULONG channel, LONG value) override;

    // Model slots with one behaviour for every model.
    ULONG instanceNumber() override { return instance_; }
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS initializeStep(CardResources* resources, PDEVICE_OBJECT deviceObject) override;
    const EndpointPairDesc* modelEndpointPairDesc(ULONG index) override;
    ULONG defaultSamplingRate() override { return 48000; }
    NTSTATUS serializeConfig(ConfigWriter* writer) override;
    ULONG dmaParameterA() override { return 0; }
    ULONG dmaParameterB() override { return 1; }

    // ---- the control plane's operations outside the table ----
    PKGUARDED_MUTEX commandMutex() { return &commandMutex_; }
    CommandHandler* commandChain() const { return commandChain_; }
    const CardResources& identity() const { return identity_; }
    McuOstrel& mcu() { return mcu_; }
    CardOption* option() const { return option_; }
    PDEVICE_OBJECT deviceObject() const { return deviceObject_; }
    // Held by every control request while it runs; the removal of the
    // device waits for them and refuses later ones.
    PIO_REMOVE_LOCK removeLock() { return &removeLock_; }

    ULONG hwLatency() const { return hwLatency_; }
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS setHwLatency(LONG latency);
    _IRQL_requires_max_(PASSIVE_LEVEL)
    ULONG computeDriverLatency();

    // The rate lock of commands 26 and 27.
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS lockSamplingRate(ULONG rate);
    VOID unlockSamplingRate() { lockedRate_ = 0; }

    // Flash transfers. The source or destination is either driver memory or
    // memory of the requesting program (already probed by the caller).
    VOID setFlashWriteKey(ULONG key) { flashWriteKey_ = key; }
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS writeFlash(ULONG address, ULONG length, PULONG written, const VOID* source, BOOLEAN sourceIsUser);
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS readFlash(ULONG address, ULONG length, PULONG read, PVOID destination, BOOLEAN destinationIsUser);
    // Reads the whole range of the requester's memory once, so that a write
    // whose source faults changes nothing (neither flash nor key).
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS checkUserSourceReadable(const VOID* source, ULONG length);
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS storeCurrentAudioConfig();
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS resetStartupConfig();

    // Samples elapsed since the previous call, as command 35 reports them.
    ULONG samplesSinceLastIndicators(ULONG counter) const { return counter - lastSampleCounter_; }
    VOID rememberIndicatorCounter(ULONG counter) { lastSampleCounter_ = counter; }

    // Open streams of both directions (running ones included).
    ULONG openStreamCount() const { return openPlaybackStreams_ + openCaptureStreams_; }
    ULONG runningStreamCount(BOOLEAN isPlayback) const
    {
        return isPlayback ? runningPlaybackStreams_ : runningCaptureStreams_;
    }
    // The DMA completion path of each direction, in its DPC: one finished
    // DMA buffer of words 32-bit words, fed to every running stream of the
    // direction in the order of their endpoint index.
    _IRQL_requires_(DISPATCH_LEVEL)
    VOID onPlaybackTransfer(_Inout_ PULONG dmaBuffer, _In_ ULONG words);
    _IRQL_requires_(DISPATCH_LEVEL)
    VOID onCaptureTransfer(_Inout_ PULONG dmaBuffer, _In_ ULONG words);
    _IRQL_requires_(DISPATCH_LEVEL)
    VOID onCaptureError(_In_ ULONG status);
    IDmaChannel* dmaChannel(BOOLEAN playback) const { return playback ? playbackChannel_ : captureChannel_; }
    // The DMA clients the card hands to its channels' rings.
    IDmaClient* playbackClient() { return &playbackClient_; }
    IDmaClient* captureClient() { return &captureClient_; }

    // Built at the end of the initialisation; on a failed allocation the
    // handlers made so far stay in the chain.
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS buildCommandChain();

protected:
    RegisterBlock window() const { return RegisterBlock(pcie_->userRegisterAddress(0)); }
    RegisterBlock exchangeMemory() const { return window().sub(kExchangeMemoryOffset); }
    VOID zeroExchangeMemory();
    // The end of a model's start: the card takes the next number among the
    // cards of its model (given back when it is destroyed) and its model's
    // pair table.
    VOID setModelIdentity(volatile LONG* modelInstances, const EndpointPairDesc* pairs);
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS setOption(CardOption* option);
    // Runs once the stored configuration has been replayed, for a model
    // that keeps copies of registers the replay may have changed.
    virtual VOID startupConfigReplayed() {}
    OstrelCardFactory* factory() const { return factory_; }
    ULONG uiNumber() const { return identity_.uiNumber; }

private:
    // The card's DMA client of one direction: a finished buffer becomes its
    // mapped words for the direction's transfer handler.
    class DmaClient final : public IDmaClient {
    public:
        DmaClient(OstrelCard* card, BOOLEAN playback) : card_(card), playback_(playback) {}
        VOID onDmaStart() override {}
        VOID onDescriptorStopped() override {}
        VOID onTransferDone(CommonBuffer* buffer, ULONG length, ULONG flags) override;
        VOID onDmaError(ULONG status) override;

    private:
        OstrelCard* card_;
        BOOLEAN playback_;
    };

    // The direction's tables and channel, for the stream operations.
    struct Direction {
        OstrelSecondaryStream** open;
        OstrelSecondaryStream** running;
        OstrelSecondaryStream* stream;
        IDmaChannel* channel;
        CommonBuffer** ring;
        IDmaClient* client;
        ULONG* openCount;
        ULONG* runningCount;
    };
    Direction direction(BOOLEAN playback, ULONG endpointIndex);
    // A direction's running table as the DMA completion path walks it: the
    // model's array of running entries and its size, found once at the
    // start, so that a DMA buffer costs no virtual lookup per slot. A model
    // whose entries are not one array leaves entries null and is walked
    // through its lookups.
    struct FeedTable {
        OstrelSecondaryStream** entries;
        ULONG count;
    };
    _IRQL_requires_max_(PASSIVE_LEVEL)
    VOID resolveFeedTables();
    VOID feedRunningStreams(BOOLEAN playback, PULONG dmaBuffer, ULONG words);

    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS loadCurrentConfig(BOOLEAN* holdsRecord);
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS applyStartupConfig();
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS updProdAera();
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS allocateRingBuffers();
    VOID fillDmaConfig();
    // Byte copies between the exchange memory and driver or requester
    // memory, through the page buffer.
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS copyToExchange(ULONG offset, const VOID* source, ULONG length, BOOLEAN sourceIsUser);
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS copyFromExchange(ULONG offset, PVOID destination, ULONG length, BOOLEAN destinationIsUser);
    bool isProtectedFlashRange(ULONG address, ULONG length) const;

    OstrelCardFactory* factory_;
    PDEVICE_OBJECT deviceObject_ = nullptr;
    KGUARDED_MUTEX commandMutex_ = {};
    CardResources identity_ = {};
    IPcieXdma* pcie_ = nullptr;  // owned; made at the start
    DEVICE_DESCRIPTION dmaConfig_ = {};
    IDmaChannel* playbackChannel_ = nullptr;
    IDmaChannel* captureChannel_ = nullptr;
    PDEVICE_OBJECT errorLogObject_ = nullptr;
    ULONG hwLatency_ = kInitialHwLatency;
    CommandHandler* commandChain_ = nullptr;
    CommonBuffer* playbackRing_[kRingBuffers] = {};
    CommonBuffer* captureRing_[kRingBuffers] = {};
    ULONG openPlaybackStreams_ = 0;
    ULONG openCaptureStreams_ = 0;
    ULONG runningPlaybackStreams_ = 0;
    ULONG runningCaptureStreams_ = 0;
    DmaClient playbackClient_{this, TRUE};
    DmaClient captureClient_{this, FALSE};
    FeedTable playbackFeed_ = {};
    FeedTable captureFeed_ = {};
    ULONG feedChannels_ = 0;  // channelsPerDirection(), found with the tables
    ULONG flashWriteKey_ = 0;
    ULONG lockedRate_ = 0;
    ULONG lastSampleCounter_ = 0;
    McuOstrel mcu_;
    KGUARDED_MUTEX flashMutex_ = {};
    CardOption* option_;
    BOOLEAN attached_ = FALSE;
    IO_REMOVE_LOCK removeLock_ = {};
    volatile LONG* modelInstances_ = nullptr;
    ULONG instance_ = 0;
    const EndpointPairDesc* pairs_ = nullptr;
    // Staging for flash transfers; used under the command mutex only.
    UCHAR pageBuffer_[kFlashPageSize + 8] = {};
};
