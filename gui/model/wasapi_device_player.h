// A render endpoint of a card (what the computer plays into it). The test
// player's stream comes with the player/recorder model.
#pragma once

#include "wasapi_device.h"

class WasapiDevicePlayer : public WasapiDevice {
    Q_OBJECT
public:
    explicit WasapiDevicePlayer(IMMDevice* device);
};
