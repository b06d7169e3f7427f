// The declarative module "Halvorn" 1.0 through which the views reach the model.
#pragma once

// Registers the manager singleton and the model types; call before any
// engine or application object exists.
void registerHalvornModule();
