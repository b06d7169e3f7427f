// The two read-only dumps of the edit dialogue: the card's description and
// its status.
#pragma once

#include "quillane/quillane.h"

namespace cardtool {

void printCardDescription(const Ostrel::cardDesc_& desc);

// The GPIO counts come from the card, every other value from the record.
void printCardStatus(const Ostrel::Card& card, const Ostrel::cardStatus_& status);

}  // namespace cardtool
