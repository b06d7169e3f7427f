// Shows an Error to the user; a fatal one then ends the program.
#pragma once

#include <optional>

#include "error.h"
#include "message_box.h"

// The box that shows e: icon and title by severity, the message "title :
// detail" ("\nApplication needs to exit." added for a fatal one); none for
// a severity outside the four.
std::optional<BoxMessage> errorBox(const Error& e);

// Shows errorBox(e) modally; after a fatal one the application's event
// loop is told to end with exit code 1.
void reportError(const Error& e);
