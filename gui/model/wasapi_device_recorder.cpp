/*
 * Builds a capture endpoint without a QObject parent, so its creator must delete it.
 */
#include "wasapi_device_recorder.h"

WasapiDeviceRecorder::WasapiDeviceRecorder(IMMDevice* device) : WasapiDevice(device, nullptr) {}
