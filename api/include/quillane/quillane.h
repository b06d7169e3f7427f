// Quillane, the API of the Ostrel cards: the system object with its card
// list and event subscriptions, the card operations, the codes and their
// texts. Everything lives in the namespace Ostrel, the codes in Ostrel::Enum.
#pragma once

#include "quillane/card.h"
#include "quillane/conversions.h"
#include "quillane/enums.h"
#include "quillane/export.h"
#include "quillane/records.h"
#include "quillane/system.h"
#include "quillane/version.h"
