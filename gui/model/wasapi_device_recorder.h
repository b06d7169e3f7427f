// A capture endpoint of a card (what the computer records from it). The
// test recorder's stream comes with the player/recorder model.
#pragma once

#include "wasapi_device.h"

class WasapiDeviceRecorder : public WasapiDevice {
    Q_OBJECT
public:
    explicit WasapiDeviceRecorder(IMMDevice* device);
};
