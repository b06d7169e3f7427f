// The card's hardware latency (frames per DMA descriptor), chosen once per
// start from the negotiated PCIe transfer sizes, the channel count and the
// age of the processor.
#include "driver_latency.h"

#include "ostrel_card.h"

BOOLEAN isOnOldCPU()
{
    int info[4] = {};
    __cpuid(info, 1);
    const ULONG eax = ULONG(info[0]);
    // Only the low four bits of the extended family are added.
    const ULONG family = ((eax >> 8) & 0xF) + ((eax >> 20) & 0xF);
    const ULONG model = ((eax >> 16) & 0xF) << 4 | ((eax >> 4) & 0xF);

    __cpuid(info, 0);
    char vendor[4];
    std::memcpy(vendor, &info[1], 4);  // the first four characters, in EBX

    if (std::memcmp(vendor, "Genu", 4) == 0) {
        DbgPrint("%s() Found INTEL CPU Family: %d Model %d", "isOnOldCPU", family, model);
        return family <= 6 && model < 63;
    }
    if (std::memcmp(vendor, "Auth", 4) == 0) {
        DbgPrint("%s() Found AMD CPU Family: %d Model %d", "isOnOldCPU", family, model);
        return family < 21;
    }
    return TRUE;
}

_Use_decl_annotations_
ULONG OstrelCard::computeDriverLatency()
{
    PAGED_CODE();
    const ULONG payload = pcie_->pciePayloadSize();
    const ULONG readRequest = pcie_->pcieMaxReadRequest();
    const ULONG channels = channelsPerDirection();
    const ULONG bytesPerFrame = channels * 4;

    ULONG frames = payload / bytesPerFrame;
    if (frames == 0)
        frames = readRequest / bytesPerFrame;
    if (frames == 0)
        frames = 16;
    const BOOLEAN old = isOnOldCPU();
    if (old)
        frames *= 4;
    if (frames < kMinHwLatency)
        frames = kMinHwLatency;
    if (frames > kMaxHwLatency)
        frames = kMaxHwLatency;

    DbgPrint("%p::%s(): PCI Payload : %dB, Max read request: %dB, ChannelQty: %d , %s CPU => Latency = %d Periods",
             this, "OstrelCard::computeDriverLatency", payload, readRequest, channels, old ? "OLD" : "NEW", frames);
    return frames;
}
