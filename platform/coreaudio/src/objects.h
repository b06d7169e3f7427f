// Constructors of the layer's objects, for the files that hand them out.
#pragma once

#include <memory>

#include "endpoint_builder.h"

namespace coreaudio {

IMMDevice* newDevice(std::shared_ptr<const EndpointInfo> endpoint);
IPropertyStore* newPropertyStore(const EndpointInfo& endpoint);
IDeviceTopology* newEndpointTopology(std::shared_ptr<const EndpointInfo> endpoint);
IAudioEndpointVolume* newEndpointVolume(std::shared_ptr<const EndpointInfo> endpoint);
IAudioMeterInformation* newMeterInformation(std::shared_ptr<const EndpointInfo> endpoint);
IAudioClient* newAudioClient(std::shared_ptr<const EndpointInfo> endpoint);

// Whether the endpoint's device is still present.
bool present(const EndpointInfo& endpoint);

}  // namespace coreaudio
