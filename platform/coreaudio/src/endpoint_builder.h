// The audio endpoints of the computer, derived as the platform's endpoint
// builder derives them from what the drivers registered: every streaming
// pin of a filter of the audio class, the path through its filter to a
// bridge pin, that pin's physical connection to another filter (the
// adapter's topology filter), and the path there to the connector pin at
// its end. The endpoint is named by that connector pin
// (KSPROPERTY_PIN_NAME, from the installation data) and the device's
// description; nothing here names a node or an endpoint.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mmdeviceapi.h"
#include "mmreg.h"

namespace coreaudio {

struct EndpointInfo {
    std::u16string id;            // the endpoint ID string
    EDataFlow flow = eRender;
    std::u16string friendlyName;  // "<connector name> (<n- ><device description>)"
    std::u16string deviceDescription;
    std::u16string connectorName;
    std::string instanceId;
    std::string wavePath;         // the filter with the streaming pin
    ULONG streamPin = 0;
    std::string topologyPath;     // the filter at the other end of the bridge (may equal wavePath)
    ULONG topologyBridgePin = 0;  // its pin joined to the wave filter
    ULONG connectorPin = 0;       // its connector pin, the endpoint's end
    std::vector<ULONG> pathNodes; // topology nodes between bridge and connector, in signal order
    WAVEFORMATEXTENSIBLE format{};  // the engine format
};

using Endpoints = std::vector<std::shared_ptr<const EndpointInfo>>;

// The endpoints present now, in device then filter then pin order.
Endpoints buildEndpoints();

}  // namespace coreaudio
