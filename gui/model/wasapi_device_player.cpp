/*
 * Builds a render endpoint without a QObject parent, so its creator must delete it.
 */
#include "wasapi_device_player.h"

WasapiDevicePlayer::WasapiDevicePlayer(IMMDevice* device) : WasapiDevice(device, nullptr) {}
