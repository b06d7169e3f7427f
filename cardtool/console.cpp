#include "console.h"

#include <iostream>
#include <string>

namespace cardtool::console {

void clearScreen()
{
    // Cursor home, then erase the whole display.
    std::cout << "\033[H\033[2J" << std::flush;
}

void pause()
{
    std::cout << "Press Enter to continue . . . " << std::flush;
    std::string ignored;
    std::getline(std::cin, ignored);
}

}  // namespace cardtool::console
