// What PortCls's adapter code needs to know of its own ports.
#pragma once

#include "portcls.h"

namespace ntk {

// Answered by the ports PcNewPort makes (unreferenced: valid while the
// caller holds the port).
DEFINE_GUID(IID_PortInfo, 0x5F0E3C11, 0x2B7A, 0x4C55, 0x9D, 0x61, 0x0E, 0x8B, 0x44, 0x21, 0x73, 0xA9);

struct PortInfo {
    virtual bool isWaveRT() const = 0;
    virtual const PCFILTER_DESCRIPTOR* description() const = 0;
    // Drops the port's reference to its miniport (at the device's removal).
    virtual void releaseChildren() = 0;
};

}  // namespace ntk
