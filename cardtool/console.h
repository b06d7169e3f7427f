// The console's own commands, as this terminal offers them: "cls" is the
// terminal's clear sequence and "PAUSE" a wait for Enter.
#pragma once

namespace cardtool::console {

// Clears the terminal and puts the cursor at its top left corner.
void clearScreen();

// Asks for Enter and waits for it; returns at once when the standard input
// is closed.
void pause();

}  // namespace cardtool::console
