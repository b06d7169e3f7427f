// The edit dialogue: the user picks a card, then answers the nine
// questions about it in order. 'a' at any prompt ends the dialogue, 's'
// skips the question; a step that fails ends it too.
#pragma once

#include "quillane/quillane.h"

namespace cardtool {

void runEditDialogue(Ostrel::ISystem& system);

}  // namespace cardtool
