// cardtool: prints the tables of every Ostrel card, lets the user change
// one card through a fixed set of questions, and refreshes until 'q'.
#include <exception>
#include <iostream>
#include <string>

#include "console.h"
#include "edit_dialogue.h"
#include "heading.h"
#include "input.h"
#include "quillane/quillane.h"
#include "screen.h"

namespace {

int run()
{
    Ostrel::ISystem& system = Ostrel::apiOpen();
    for (;;) {
        // Cards that came or went since the last pass show up now.
        system.update();
        if (system.getAmount() == 0) {
            cardtool::printHeading();
            std::cout << "\t\t##### No Ostrel cards were found in the system. #####\n\n";
            break;
        }
        std::vector<cardtool::TableEntry> tables = cardtool::buildScreen(system);
        cardtool::printHeading();
        cardtool::printTables(tables);

        cardtool::runEditDialogue(system);

        std::cout << "Press any key to refresh or 'q' to quit : ";
        if (cardtool::firstChar(cardtool::readLine()) == 'q')
            break;
    }
    Ostrel::apiClose();
    return 0;
}

// An exception ends the program; the API is left as it is.
int fail(const char* what)
{
    std::cout << "Error !!" << std::flush;
    std::cerr << what << "\n";
    cardtool::console::pause();
    return 1;
}

}  // namespace

int main()
{
    try {
        return run();
    } catch (const cardtool::InputClosed&) {
        // The standard input was closed at a prompt: nobody is left to
        // answer, so end as after 'q'.
        std::cout << "\n";
        Ostrel::apiClose();
        return 0;
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("unknown exception");
    }
}
