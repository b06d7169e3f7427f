// The top of every screen: cleared console, banner and API version.
#pragma once

namespace cardtool {

void printHeading();

}  // namespace cardtool
