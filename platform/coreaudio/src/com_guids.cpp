// The enumerator's class identifier, defined where the class is served.
#include "mmdeviceapi.h"

extern "C" const CLSID CLSID_MMDeviceEnumerator = {0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
