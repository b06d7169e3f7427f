// The WaveRT filters of a card as a program reaches them: a PortCls adapter
// device with WaveRT ports around the driver's wave miniport, bound to a
// started card. By default one filter ("Wave1") on a K1 whose four stream
// operations are stood in for by a test double; with `WaveRig::Real` the
// filters "Wave1".."WaveN" of the first N pairs are bound to the card
// itself, whose real stream operations feed its DMA rings. Requests go as
// KS requests on filter and pin handles (nthost::portcls's client).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "card_rig.h"
#include "common/stream_types.h"
#include "delegating_card.h"
#include "nthost/device.h"
#include "nthost/portcls.h"

namespace rig {

// The card with its stream operations replaced: opening goes through the
// card's rate rules (CardRig::openStream), and the test moves frames as
// the DMA completion would.
class StreamOpsCard : public DelegatingCard {
public:
    struct Open {
        StreamId id;
        IStreamProgress* progress;
        StreamAudioBuffer buffer;
        StreamFormat format;
        bool running;
    };

    StreamOpsCard(IOstrelCard* inner, CardRig& rig) : DelegatingCard(inner), rig_(rig) {}

    NTSTATUS openStream(const StreamId* id, IStreamProgress* progress, StreamAudioBuffer* buffer,
                        const StreamFormat* format) override;
    NTSTATUS closeStream(const StreamId* id) override;
    NTSTATUS startStream(const StreamId* id) override;
    NTSTATUS stopStream(const StreamId* id) override;

    // Moves `frames` frames of the open stream, at DISPATCH_LEVEL as the DPC does.
    void moveFrames(const StreamId& id, ULONG frames);
    Open* find(const StreamId& id);

    std::vector<std::string> calls;  // "open", "start", "stop", "close"
    std::vector<Open> open;

private:
    CardRig& rig_;
};

class WaveRig {
public:
    // A filter of pair `pair` with the given endpoint and channel count.
    explicit WaveRig(ULONG pair = 0, USHORT endpointIndex = 0, USHORT channels = 2);
    // Filters "Wave1".."WaveN" of the card's first `pairs` pairs (endpoint
    // k of pair k, the card's channels per endpoint), bound to the card's
    // own stream operations. The card is started; no test double.
    struct Real {
        sim::CardConfig config;
        ULONG pairs = 2;
    };
    explicit WaveRig(const Real& real);
    ~WaveRig();
    WaveRig(const WaveRig&) = delete;
    WaveRig& operator=(const WaveRig&) = delete;

    NTSTATUS initStatus() const { return initStatus_; }
    PDEVICE_OBJECT device() { return fdo_; }
    CardRig& card() { return card_; }
    StreamOpsCard& ops() { return *ops_; }  // not with Real
    PUNKNOWN miniport() { return miniport_; }

    PFILE_OBJECT openFilter(NTSTATUS* status = nullptr, const char16_t* name = u"Wave1");
    PFILE_OBJECT createPin(PFILE_OBJECT filter, ULONG pin, const KSDATAFORMAT* format, NTSTATUS* status);
    void close(PFILE_OBJECT file) { nthost::portcls::closeObject(fdo_, file); }
    NTSTATUS property(PFILE_OBJECT file, const void* p, ULONG pLength, void* value, ULONG valueLength,
                      ULONG* returned = nullptr)
    {
        return nthost::portcls::property(fdo_, file, p, pLength, value, valueLength, returned);
    }
    NTSTATUS setState(PFILE_OBJECT pin, KSSTATE state);
    ULONG state(PFILE_OBJECT pin);  // 0xFF when the request failed
    NTSTATUS allocate(PFILE_OBJECT pin, ULONG bytes, KSRTAUDIO_BUFFER* out, ULONG notifications = 0);
    NTSTATUS position(PFILE_OBJECT pin, KSAUDIO_POSITION* out);

    // The card's sample clock moves one DMA descriptor's frames at a time;
    // the interrupt and the DPC it queues have run before the next step.
    void step(unsigned descriptors = 1);

private:
    struct Config;
    void makeDevice();
    NTSTATUS addPort(PUNKNOWN adapter, ULONG pair, USHORT endpointIndex, USHORT channels, const char16_t* name);
    LayerScope scope_;
    CardRig card_;
    std::unique_ptr<Config> config_;
    std::unique_ptr<nthost::BusDevice> bus_;
    PDRIVER_OBJECT driver_ = nullptr;
    PDEVICE_OBJECT fdo_ = nullptr;
    StreamOpsCard* ops_ = nullptr;
    PUNKNOWN miniport_ = nullptr;  // the first miniport's non-delegating unknown, referenced
    std::vector<PUNKNOWN> moreMiniports_;  // the other pairs' (Real), referenced
    NTSTATUS initStatus_ = STATUS_UNSUCCESSFUL;
};

// A PCM format in a KSDATAFORMAT_WAVEFORMATEXTENSIBLE (or a plain
// WAVEFORMATEX when `extensible` is false: FormatSize 82).
KSDATAFORMAT_WAVEFORMATEXTENSIBLE waveFormat(USHORT channels, USHORT container, USHORT valid, ULONG rate,
                                             bool extensible = true);
KSPROPERTY ksProperty(const GUID& set, ULONG id, ULONG flags = KSPROPERTY_TYPE_GET);

}  // namespace rig
