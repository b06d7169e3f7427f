// Same as wdm.h: the whole kernel layer.
#pragma once
#include "wdm.h"
