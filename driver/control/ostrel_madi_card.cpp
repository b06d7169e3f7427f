/*
 * Sets up and drives the registers of the 64-channel model. Compile-time tables supply the
 * endpoint names and descriptors, which initializeStep hands to the base class before it derives
 * four register blocks from the card's window. The register methods work through those blocks, so
 * initializeStep must have succeeded before they run. applyDefaults then writes the clock setting,
 * input routing, gain matrix and output routing in that order.
 */
#include "ostrel_madi_card.h"

using namespace madi;

namespace {

volatile LONG madiInstances;

const ULONG kMadiRates[] = {44100, 48000, 88200, 96000, 176400, 192000};

// "Wave1".."Wave64" and "Topology1".."Topology64", made at compile time.
struct MadiPairNames {
    WCHAR wave[kChannels][8];
    WCHAR topology[kChannels][12];

    constexpr MadiPairNames() : wave{}, topology{}
    {
        for (ULONG i = 0; i < kChannels; ++i) {
            write(wave[i], u"Wave", i + 1);
            write(topology[i], u"Topology", i + 1);
        }
    }
    static constexpr void write(WCHAR* out, const WCHAR* prefix, ULONG n)
    {
        ULONG at = 0;
        while (*prefix)
            out[at++] = *prefix++;
        // Handles one or two digits only, so n must stay below 100: 7 gives "7", 64 gives "6" then
        // "4".
        if (n >= 10)
            out[at++] = WCHAR(u'0' + n / 10);
        out[at++] = WCHAR(u'0' + n % 10);
        out[at] = 0;
    }
};

constexpr MadiPairNames kNames;

// The descriptors point into kNames, which therefore needs static storage. The index counts from 0
// but the names from 1, so pair 0 is Wave1 with Topology1.
struct MadiPairTable {
    EndpointPairDesc pairs[kChannels];
    constexpr MadiPairTable() : pairs{}
    {
        for (ULONG i = 0; i < kChannels; ++i)
            pairs[i] = {kNames.wave[i], kNames.topology[i], USHORT(i), 1};
    }
};

constexpr MadiPairTable kPairTable;

constexpr ULONG kUnityGain = 901;

// Four routing bytes per register, lowest byte first, from register 2 on.
VOID writeRouting(const RegisterBlock& block, ULONG (*byteOf)(ULONG))
{
    // Fills 128 routing bytes at offsets 8 to 132. With the input mapping the first register packs
    // 64, 65, 66 and 67 into 0x43424140.
    for (ULONG reg = 0; reg < 32; ++reg) {
        ULONG value = 0;
        for (ULONG b = 0; b < 4; ++b)
            value |= (byteOf(4 * reg + b) & 0xFF) << (8 * b);
        block.write(4 * (2 + reg), value);
    }
}

}  // namespace

_Use_decl_annotations_
NTSTATUS OstrelMadiCard::initializeStep(CardResources* resources, PDEVICE_OBJECT deviceObject)
{
    PAGED_CODE();
    NTSTATUS status = OstrelCard::initializeStep(resources, deviceObject);
    if (!NT_SUCCESS(status))
        return status;
    setModelIdentity(&madiInstances, kPairTable.pairs);
    RegisterBlock w = window();
    control_ = w.sub(kControlBlock);
    routingIn_ = w.sub(kRoutingInBlock);
    routingOut_ = w.sub(kRoutingOutBlock);
    gainMatrix_ = w.sub(kGainMatrixBlock);
    return STATUS_SUCCESS;
}

NTSTATUS OstrelMadiCard::setSamplingRate(ULONG rate)
{
    // The clock follows the MADI link; nothing is written.
    return isSamplingRateSupported(rate) ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

BOOLEAN OstrelMadiCard::isSamplingRateSupported(ULONG rate)
{
    for (ULONG r : kMadiRates)
        if (r == rate)
            return TRUE;
    return FALSE;
}

ULONG OstrelMadiCard::sampleCounter()
{
    // The barriers on both sides keep the counter read in order with the memory accesses around
    // it.
    KeMemoryBarrier();
    ULONG counter = control_.read(0x18);
    KeMemoryBarrier();
    return counter;
}

NTSTATUS OstrelMadiCard::restoreDefaultSamplingRate()
{
    control_.write(0x24, 2);
    control_.write(0x28, 264);
    return STATUS_SUCCESS;
}

NTSTATUS OstrelMadiCard::applyDefaults()
{
    restoreDefaultSamplingRate();
    writeRouting(routingIn_, [](ULONG j) { return (j + 64) % 128; });
    // 16 x 16 unity diagonal, two 10-bit codes per register.
    for (ULONG row = 0; row < 16; ++row) {
        for (ULONG j = 0; j < 8; ++j) {
            // For row 5 the code lands at j = 2 in the odd half: 901 << 10 goes to offset 176, and
            // the row's other seven registers get 0.
            ULONG even = (2 * j == row) ? kUnityGain : 0;
            ULONG odd = (2 * j + 1 == row) ? kUnityGain : 0;
            gainMatrix_.write(4 * (2 + 8 * row + j), even | odd << 10);
        }
    }
    writeRouting(routingOut_, [](ULONG j) { return j; });
    return STATUS_SUCCESS;
}
