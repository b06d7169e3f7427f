// Built without RTTI, like the driver class it derives from.
#include "zero_pair_card.h"

#include "control/ostrel_k1_card.h"

namespace rig {

namespace {

class ZeroPairCard : public OstrelK1Card {
public:
    using OstrelK1Card::OstrelK1Card;
    ULONG endpointPairCount() override { return 0; }
};

}  // namespace

IOstrelCard* makeZeroPairCard(OstrelCardFactory* factory)
{
    auto* card = new (NonPagedPoolNx, kPoolTagFactory) ZeroPairCard(nullptr, factory);
    if (!card)
        return nullptr;
    IOstrelCard* itf = nullptr;
    card->NonDelegatingQueryInterface(IID_IOstrelCard, reinterpret_cast<PVOID*>(&itf));
    return itf;
}

}  // namespace rig
