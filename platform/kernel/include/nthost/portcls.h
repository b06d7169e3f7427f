// The host's view of PortCls: what a started adapter device registered.
// The machine builds its published interfaces and audio endpoints from it.
#pragma once

#include <string>
#include <vector>

#include <portcls.h>

namespace nthost::portcls {

struct Subdevice {
    std::u16string name;    // "Wave1", "Topology1", ...
    PUNKNOWN port;          // the registered port's IUnknown (referenced by the registration)
    bool waveRT;            // a WaveRT port (else a topology port)
    const PCFILTER_DESCRIPTOR* description;  // the miniport's, or null
};

struct Connection {
    std::u16string from;
    ULONG fromPin;
    std::u16string to;
    ULONG toPin;
};

// In registration order; empty for a device PortCls does not know.
std::vector<Subdevice> subdevices(PDEVICE_OBJECT deviceObject);
std::vector<Connection> connections(PDEVICE_OBJECT deviceObject);
// Stream resources currently declared for a physical device.
size_t streamResources(PDEVICE_OBJECT physicalDeviceObject);
// Makes PcAddStreamResource fail until cleared.
void failStreamResources(bool fail);

}  // namespace nthost::portcls
