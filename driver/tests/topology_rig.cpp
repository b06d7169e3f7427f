/*
 * Turns calls about nodes, channels and cross-points into the KS requests a client would send, and
 * reads the results back from the simulated card. A NodeRequest describes one request, and send()
 * lays it out as bytes and passes it to the port; get(), set(), select() and volume() all go
 * through it. The constructor starts the adapter and keeps the status, which a test should check
 * before opening filters. Handles from open() stay on a list until close() or the destructor
 * closes them.
 */
#include "topology_rig.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

namespace rig {

NodeRequest NodeRequest::devSpecific(ULONG node, ULONG verb)
{
    NodeRequest r;
    r.node = node;
    r.verb = verb;
    return r;
}

NodeRequest NodeRequest::channel(ULONG id, ULONG node, ULONG channel, ULONG verb)
{
    NodeRequest r;
    r.id = id;
    r.node = node;
    r.verb = verb;
    r.instance.resize(8, 0);  // Channel, Reserved
    std::memcpy(r.instance.data(), &channel, sizeof channel);
    return r;
}

TopologyRig::TopologyRig(const sim::CardConfig& config) : adapter_(config), startStatus_(adapter_.start()) {}

TopologyRig::~TopologyRig()
{
    // Runs before the members are destroyed, so the device still exists while the remaining
    // handles close.
    for (PFILE_OBJECT f : open_)
        nthost::portcls::closeObject(device(), f);
}

const PCFILTER_DESCRIPTOR* TopologyRig::description(const std::u16string& name)
{
    for (const auto& s : adapter_.subdevices())
        if (s.name == name)
            return s.description;
    // An unknown name gives null, so callers check before using the description.
    return nullptr;
}

PFILE_OBJECT TopologyRig::open(const std::u16string& name, NTSTATUS* status)
{
    NTSTATUS s;
    PFILE_OBJECT f = nthost::portcls::openFilter(device(), name, &s);
    if (status)
        *status = s;
    if (f)
        open_.push_back(f);
    return f;
}

void TopologyRig::close(PFILE_OBJECT filter)
{
    // Taken off the list first, so the destructor does not close it a second time.
    open_.erase(std::remove(open_.begin(), open_.end(), filter), open_.end());
    nthost::portcls::closeObject(device(), filter);
}

NTSTATUS TopologyRig::send(PFILE_OBJECT filter, const NodeRequest& r, void* value, ULONG size, ULONG* returned)
{
    // The instance bytes follow the KSNODEPROPERTY directly, and the length passed on covers both.
    std::vector<uint8_t> bytes(sizeof(KSNODEPROPERTY) + r.instance.size());
    KSNODEPROPERTY p{};
    p.Property.Set = *r.set;
    p.Property.Id = r.id;
    p.Property.Flags = r.verb | KSPROPERTY_TYPE_TOPOLOGY;
    p.NodeId = r.node;
    std::memcpy(bytes.data(), &p, sizeof p);
    if (!r.instance.empty())
        std::memcpy(bytes.data() + sizeof p, r.instance.data(), r.instance.size());
    return nthost::portcls::property(device(), filter, bytes.data(), ULONG(bytes.size()), value, size, returned);
}

NTSTATUS TopologyRig::get(PFILE_OBJECT filter, ULONG node, LONG* value)
{
    return send(filter, NodeRequest::devSpecific(node, KSPROPERTY_TYPE_GET), value, sizeof *value);
}

LONG TopologyRig::get(PFILE_OBJECT filter, ULONG node)
{
    LONG v = 0x5A5A5A5A;
    EXPECT_EQ(get(filter, node, &v), STATUS_SUCCESS) << "node " << node;
    return v;
}

NTSTATUS TopologyRig::set(PFILE_OBJECT filter, ULONG node, LONG value)
{
    return send(filter, NodeRequest::devSpecific(node, KSPROPERTY_TYPE_SET), &value, sizeof value);
}

NTSTATUS TopologyRig::select(PFILE_OBJECT filter, ULONG input, ULONG output)
{
    // Input in the high half, output in the low: 7 and 7 give 0x00070007.
    return set(filter, 4, LONG((input << 16) + output));
}

NTSTATUS TopologyRig::volume(PFILE_OBJECT filter, ULONG node, ULONG channel, ULONG verb, LONG* value)
{
    return send(filter, NodeRequest::channel(KSPROPERTY_AUDIO_VOLUMELEVEL, node, channel, verb), value,
                sizeof *value);
}

// The driver's mixer input a is the card's column a XOR 4.
uint32_t TopologyRig::crossPointCode(unsigned input, unsigned output)
{
    // Each output has four words of two 10-bit codes. Input 5 on output 2 gives k = 1: word 8 of
    // the table, bits 10 to 19.
    unsigned k = input ^ 4;
    uint32_t word = reg(sim::reg::kMixer + 0x08 + 4 * (4 * output + k / 2));
    return (word >> (k % 2 ? 10 : 0)) & 0x3FF;
}

void TopologyRig::setCrossPointCode(unsigned input, unsigned output, uint32_t code)
{
    unsigned k = input ^ 4;
    uint32_t offset = sim::reg::kMixer + 0x08 + 4 * (4 * output + k / 2);
    unsigned shift = k % 2 ? 10 : 0;
    uint32_t word = reg(offset);
    // The word is shared with the neighbouring column, whose code is kept. `code` must fit in ten
    // bits, as it is not masked here.
    poke(offset, (word & ~(0x3FFu << shift)) | (code << shift));
}

}  // namespace rig
