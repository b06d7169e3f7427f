// PairMiniport: what the two miniports of a subdevice pair share. PortCls
// aggregation and the non-delegating QueryInterface, the pair's wiring
// (`setPair`, `pinOf` of IOstrelWaveMiniport and IOstrelTopologyMiniport),
// the card and port references taken at Init and released at destruction,
// and the filter descriptor over a static pin table.
#pragma once

#include "control/ostrel_card_itf.h"
#include "filter_ids.h"
#include "miniport_interfaces.h"

// A pair filter's static pin table: the render half, then the capture half,
// with the role each pin plays in the pair's wiring.
struct PairPinTable {
    const PCPIN_DESCRIPTOR* pins;  // ordered by the filter's pin enum
    const PinRole* roles;          // one per pin, in the same order
    ULONG count;                   // 2 * kRenderHalfPins
};

template <typename MiniportItf, typename PrivateItf, typename PortItf>
class PairMiniport : public MiniportItf, public PrivateItf, public CUnknown {
public:
    DECLARE_STD_UNKNOWN()

    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override
    {
        if (iid == IID_IMiniport || iid == miniportIid_) {
            *object = static_cast<MiniportItf*>(this);
        } else if (iid == privateIid_) {
            *object = static_cast<PrivateItf*>(this);
        } else {
            return CUnknown::NonDelegatingQueryInterface(iid, object);
        }
        AddRef();
        return STATUS_SUCCESS;
    }

    // IMiniport: PortCls applies its own intersection.
    NTSTATUS DataRangeIntersection(ULONG, PKSDATARANGE, PKSDATARANGE, ULONG, PVOID, PULONG) override
    {
        return STATUS_NOT_IMPLEMENTED;
    }

    // The private interface; called before Init.
    _IRQL_requires_max_(PASSIVE_LEVEL)
    VOID setPair(ULONG pairIndex, USHORT endpointIndex, USHORT channelCount) override
    {
        pairIndex_ = pairIndex;
        endpointIndex_ = endpointIndex;
        channelCount_ = channelCount;
    }
    // The pin of the role, kNoPin when the filter has none; always succeeds.
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS pinOf(PinRole role, PULONG pin) override
    {
        *pin = role < PinRoleCount ? pinOfRole_[role] : kNoPin;
        return STATUS_SUCCESS;
    }

protected:
    PairMiniport(PUNKNOWN outer, REFIID miniportIid, REFIID privateIid)
        : CUnknown(outer), miniportIid_(miniportIid), privateIid_(privateIid)
    {
    }
    _IRQL_requires_max_(PASSIVE_LEVEL)
    ~PairMiniport() override
    {
        if (card_)
            card_->Release();
        if (port_)
            port_->Release();
    }

    // Init's first steps: the port kept and the card queried from the
    // adapter's unknown (both released by the destructor).
    _IRQL_requires_max_(PASSIVE_LEVEL)
    NTSTATUS bind(PUNKNOWN unknownAdapter, PortItf* port)
    {
        PAGED_CODE();
        if (!unknownAdapter || !port)
            return STATUS_INVALID_PARAMETER;
        port->AddRef();
        port_ = port;
        return unknownAdapter->QueryInterface(IID_IOstrelCard, reinterpret_cast<PVOID*>(&card_));
    }

    // The filter descriptor over the static pins. The card decides which
    // halves the pair has: the render half when the pair is below the card's
    // render endpoint count, the capture half likewise; the pins present
    // are numbered from 0 (a pair without render pins has its capture pins
    // at 0 and 1), and each role is mapped to its pin.
    _IRQL_requires_max_(PASSIVE_LEVEL)
    VOID describeFilter(const PairPinTable& table)
    {
        PAGED_CODE();
        const BOOLEAN render = pairIndex_ < card_->renderEndpointCount();
        const BOOLEAN capture = pairIndex_ < card_->captureEndpointCount();
        const ULONG first = render ? 0 : kRenderHalfPins;
        const ULONG end = capture ? table.count : kRenderHalfPins;
        for (ULONG& pin : pinOfRole_)
            pin = kNoPin;
        for (ULONG i = first; i < end; ++i)
            pinOfRole_[table.roles[i]] = i - first;
        filter_ = {};
        filter_.Version = 1;
        filter_.PinSize = sizeof(PCPIN_DESCRIPTOR);
        filter_.PinCount = end > first ? end - first : 0;
        filter_.Pins = table.pins + first;
        filter_.NodeSize = sizeof(PCNODE_DESCRIPTOR);
    }

    PortItf* port_ = nullptr;
    IOstrelCard* card_ = nullptr;
    ULONG pairIndex_ = 0;
    USHORT endpointIndex_ = 0;
    USHORT channelCount_ = 0;
    PCFILTER_DESCRIPTOR filter_ = {};

private:
    const GUID& miniportIid_;
    const GUID& privateIid_;
    ULONG pinOfRole_[PinRoleCount] = {kNoPin, kNoPin, kNoPin, kNoPin};
};
