// Built without RTTI, like the driver class it derives from.
#include "endpoint_count_card.h"

#include "control/ostrel_k1_card.h"

namespace rig {

namespace {

// The columns are wave name, topology name, endpoint index and channel count; the indices start at
// 0.
const EndpointPairDesc kPairs[] = {
    {u"Wave1", u"Topology1", 0, 2},
    {u"Wave2", u"Topology2", 1, 2},
};

class EndpointCountCard : public OstrelK1Card {
public:
    EndpointCountCard(OstrelCardFactory* factory, ULONG render, ULONG capture)
        : OstrelK1Card(nullptr, factory), render_(render), capture_(capture)
    {
    }
    ULONG modelRenderEndpointCount() override { return render_; }
    ULONG modelCaptureEndpointCount() override { return capture_; }
    const EndpointPairDesc* modelEndpointPairDesc(ULONG index) override
    {
        // The limit is the inherited pair count, not the size of kPairs, so the table must have a
        // row for each index below that count.
        return index < endpointPairCount() ? &kPairs[index] : nullptr;
    }

private:
    ULONG render_, capture_;
};

}  // namespace

IOstrelCard* makeEndpointCountCard(OstrelCardFactory* factory, ULONG renderEndpoints, ULONG captureEndpoints)
{
    auto* card = new (NonPagedPoolNx, PoolTag("OSFY")) EndpointCountCard(factory, renderEndpoints, captureEndpoints);
    if (!card)
        return nullptr;
    IOstrelCard* itf = nullptr;
    // This query takes the one reference that the caller receives and has to release.
    card->NonDelegatingQueryInterface(IID_IOstrelCard, reinterpret_cast<PVOID*>(&itf));
    return itf;
}

}  // namespace rig
