// A K1 card object with chosen render and capture endpoint counts (0 to 2)
// and the K1's pair table, for the registration of pairs that lack a half
// or of a model without pairs. Never initialised: only its endpoints and
// pairs are asked.
#pragma once

#include "control/ostrel_card_factory.h"
#include "control/ostrel_card_itf.h"

namespace rig {

// The card's IOstrelCard with one reference.
IOstrelCard* makeEndpointCountCard(OstrelCardFactory* factory, ULONG renderEndpoints, ULONG captureEndpoints);

}  // namespace rig
