// The real driver's topology filters as a program reaches them: the driver
// loaded and started on one simulated card (AdapterRig), "TopologyN"
// filters opened by handle, and the node requests a client sends:
// KSNODEPROPERTY with a channel for the standard nodes, the device-specific
// property for the card's nodes. The card's registers are read back from
// the simulated card.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "adapter_rig.h"
#include "nthost/portcls.h"
#include "sim/registers.h"

namespace rig {

// The filters' nodes (on a K1 with the microphone option, all 19).
enum TopologyNode : ULONG {
    kRenderVolume = 0,
    kRenderMute = 1,
    kCaptureMute = 2,
    kCaptureVolume = 3,
    kSelection = 4,
    kExternalOutMute = 5,
    kExternalOutVolume = 6,
    kExternalInMute = 7,
    kAnalogInGain = 8,
    kExternalInVolume = 9,
    kMixerMute = 10,
    kMixer = 11,
    kClock = 12,
    kRate = 13,
    kMicGain = 14,
    kMicPhantom = 15,
    kMicPad = 16,
    kMicPolarity = 17,
    kMicEnabled = 18,
};

// A node request: KSNODEPROPERTY, then the instance bytes given.
struct NodeRequest {
    const GUID* set = &KSPROPSETID_Audio;
    ULONG id = KSPROPERTY_AUDIO_DEV_SPECIFIC;
    ULONG verb = KSPROPERTY_TYPE_GET;
    ULONG node = 0;
    std::vector<uint8_t> instance;  // after the KSNODEPROPERTY

    static NodeRequest devSpecific(ULONG node, ULONG verb);
    // VOLUMELEVEL or MUTE of a channel (KSNODEPROPERTY_AUDIO_CHANNEL).
    static NodeRequest channel(ULONG id, ULONG node, ULONG channel, ULONG verb);
};

class TopologyRig {
public:
    explicit TopologyRig(const sim::CardConfig& config = k1Config());
    ~TopologyRig();
    TopologyRig(const TopologyRig&) = delete;
    TopologyRig& operator=(const TopologyRig&) = delete;

    NTSTATUS startStatus() const { return startStatus_; }
    AdapterRig& adapter() { return adapter_; }
    sim::Card& sim() { return adapter_.sim(); }
    PDEVICE_OBJECT device() { return adapter_.fdo(); }
    // The description the topology port keeps for the subdevice.
    const PCFILTER_DESCRIPTOR* description(const std::u16string& name = u"Topology1");

    // A filter handle, closed by the rig at its end unless closed before.
    PFILE_OBJECT open(const std::u16string& name = u"Topology1", NTSTATUS* status = nullptr);
    void close(PFILE_OBJECT filter);

    // The request with a value buffer of `size` bytes (holding `value` for
    // a SET); `returned` gets the bytes the request reports.
    NTSTATUS send(PFILE_OBJECT filter, const NodeRequest& request, void* value, ULONG size,
                  ULONG* returned = nullptr);
    // The device-specific value of a node (4 bytes).
    NTSTATUS get(PFILE_OBJECT filter, ULONG node, LONG* value);
    LONG get(PFILE_OBJECT filter, ULONG node);  // expects success
    NTSTATUS set(PFILE_OBJECT filter, ULONG node, LONG value);
    // Writes "Channels selection" (node 4).
    NTSTATUS select(PFILE_OBJECT filter, ULONG input, ULONG output);
    NTSTATUS volume(PFILE_OBJECT filter, ULONG node, ULONG channel, ULONG verb, LONG* value);

    // A register of the card's user BAR, read without side effects.
    uint32_t reg(uint32_t offset) { return sim().peek(sim::Bar::User, offset); }
    void poke(uint32_t offset, uint32_t value) { sim().write(sim::Bar::User, offset, value); }
    // A cross-point's 10-bit code, by the driver's mixer input and output.
    uint32_t crossPointCode(unsigned input, unsigned output);
    void setCrossPointCode(unsigned input, unsigned output, uint32_t code);

private:
    LayerScope scope_;
    AdapterRig adapter_;
    NTSTATUS startStatus_;
    std::vector<PFILE_OBJECT> open_;
};

// A started card with its Topology1 filter open (`f`).
class TopologyTest : public ::testing::Test {
protected:
    explicit TopologyTest(const sim::CardConfig& config = k1Config()) : rig(config) {}
    void SetUp() override
    {
        ASSERT_EQ(rig.startStatus(), STATUS_SUCCESS);
        f = rig.open();
        ASSERT_NE(f, nullptr);
    }
    TopologyRig rig;
    PFILE_OBJECT f = nullptr;
};

inline KSPROPERTY ksRequest(const GUID& set, ULONG id, ULONG flags = KSPROPERTY_TYPE_GET)
{
    KSPROPERTY p{};
    p.Set = set;
    p.Id = id;
    p.Flags = flags;
    return p;
}

// Register offsets of the K1's gain blocks (user BAR).
constexpr uint32_t ampIn(unsigned i) { return sim::reg::kAmpIn + 0x0C + 4 * i; }
constexpr uint32_t ampOut(unsigned i) { return sim::reg::kAmpOut + 0x0C + 4 * i; }
constexpr uint32_t codecGain(unsigned i) { return sim::reg::kCodec + 0x08 + 4 * i; }
constexpr uint32_t kMicOptionRegister = sim::reg::kControl + 0x24;

}  // namespace rig
