// A K1 card object that declares no subdevice pair, for the registration
// of a model without pairs. Never initialised: only its pair count is asked.
#pragma once

#include "control/ostrel_card_factory.h"
#include "control/ostrel_card_itf.h"

namespace rig {

// The card's IOstrelCard with one reference.
IOstrelCard* makeZeroPairCard(OstrelCardFactory* factory);

}  // namespace rig
