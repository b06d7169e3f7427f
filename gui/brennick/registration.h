// The declarative module "Halvorn" 1.0 as Brennick registers it: the
// manager, cards, groups and the ASIO settings and error counters.
#pragma once

// Call before any engine or application object exists.
void registerBrennickModule();
