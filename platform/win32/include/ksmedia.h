// Kernel-streaming categories that user-mode programs enumerate.
#pragma once

#include "guiddef.h"

// The audio device-interface class under which the cards' drivers publish
// their devices and the programs find them.
DEFINE_GUID(KSCATEGORY_AUDIO, 0x65E8773E, 0x8F56, 0x11D0, 0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96);
