/*
 * Clears the console, then prints the banner and the four-part version number that the Ostrel API
 * reports.
 */
#include "heading.h"

#include <iostream>

#include "console.h"
#include "quillane/quillane.h"

namespace cardtool {

namespace {

const char* const kBanner = R"(  ___  ____ _____ ____  _____ _
 / _ \/ ___|_   _|  _ \| ____| |
| | | \___ \ | | | |_) |  _| | |
| |_| |___) || | |  _ <| |___| |___
 \___/|____/ |_| |_| \_\_____|_____|

        c a r d t o o l   -   Velmora)";

}  // namespace

void printHeading()
{
    unsigned major = 0, minor = 0, patch = 0, build = 0;
    Ostrel::apiVersion(&major, &minor, &patch, &build);
    // Clearing comes before any output, since the erase would wipe whatever was already printed.
    console::clearScreen();
    std::cout << kBanner << "\n\n";
    std::cout << "API version: " << major << "." << minor << "." << patch << "." << build << "\n\n";
}

}  // namespace cardtool
