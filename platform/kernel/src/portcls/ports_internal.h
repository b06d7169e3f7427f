// What PortCls's adapter and KS code need to know of its own ports.
#pragma once

#include "portcls.h"

namespace ntk {

class KsFilter;
class KsObject;

// Answered by the ports PcNewPort makes (unreferenced: valid while the
// caller holds the port).
DEFINE_GUID(IID_PortInfo, 0x5F0E3C11, 0x2B7A, 0x4C55, 0x9D, 0x61, 0x0E, 0x8B, 0x44, 0x21, 0x73, 0xA9);

struct PortInfo {
    virtual bool isWaveRT() const = 0;
    virtual const PCFILTER_DESCRIPTOR* description() const = 0;
    // Drops the port's reference to its miniport (at the device's removal).
    virtual void releaseChildren() = 0;
    // The miniport (its IMiniport interface, what property handlers get as
    // MajorTarget) with a reference of the caller's, or null once the
    // device is removed; the description stays valid while it is held.
    virtual IMiniport* referenceMiniport(const PCFILTER_DESCRIPTOR** description) = 0;
    virtual PDEVICE_OBJECT deviceObject() const = 0;
    // Pin instances across all filters of the port: false when the pin's
    // global maximum is reached.
    virtual bool acquireGlobalInstance(ULONG pinId, ULONG maximum) = 0;
    virtual void releaseGlobalInstance(ULONG pinId) = 0;
    virtual ULONG globalInstances(ULONG pinId) = 0;
    // A pin of this port's kind on the filter (topology ports have none).
    virtual NTSTATUS newPin(KsFilter* filter, IMiniport* miniport, const PCFILTER_DESCRIPTOR* description,
                            ULONG pinId, const KSPIN_CONNECT* connect, const KSDATAFORMAT* format, KsObject** pin) = 0;
};

}  // namespace ntk

#include <string>

namespace ntk {

// The other end of a physical connection of (port, pin) on the device, in
// either direction: its subdevice's name and pin.
bool physicalConnection(PDEVICE_OBJECT device, PUNKNOWN port, ULONG pin, std::u16string* otherName, ULONG* otherPin);
struct LinkNamerHolder {
    std::u16string (*namer)(PDEVICE_OBJECT, const std::u16string&) = nullptr;
};
// The symbolic link of a subdevice, as the host names it (nthost/portcls.h).
std::u16string subdeviceLink(PDEVICE_OBJECT device, const std::u16string& name);

}  // namespace ntk
