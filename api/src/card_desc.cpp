// The two records that gather a card's description and its status.
#include <algorithm>

#include "quillane/card.h"

namespace Ostrel {

using namespace Enum;

namespace {

// The status record holds the first two inputs and the first two outputs.
constexpr size_t kStatusGpioSlots = 2;

}  // namespace

// Fills the record field by field and returns the first error met, so after a failure the earlier
// fields are already written and the later ones keep what the caller had there.
OstrelErrorCode_ Card::getCardDesc(cardDesc_* d) const
{
    if (!d)
        return InvalidParameter;
    d->index = getCardIndex();
    d->modelCode = uint32_t(getModelCode());
    d->modelName = getModelName();
    if (OstrelErrorCode_ r = getSerialNumber(d->serialNumber, 13); r != Success)
        return r;
    if (OstrelErrorCode_ r = getPciDesc(&d->pci); r != Success)
        return r;
    d->analogInputs = getAnalogInputAmount();
    d->aesInputs = getAesInputAmount();
    d->madiInputs = getMadiInputAmount();
    d->globalInputs = getGlobalInputAmount();
    d->analogOutputs = getAnalogOutputAmount();
    d->aesOutputs = getAesOutputAmount();
    d->madiOutputs = getMadiOutputAmount();
    d->globalOutputs = getGlobalOutputAmount();
    d->gpiAmount = gpiAmount_;
    d->gpoAmount = gpoAmount_;
    if (OstrelErrorCode_ r = getCardHwUnitsDesc(&d->hwUnits); r != Success)
        return r;
    return getCardClockStates(&d->clocks);
}

// Works in the same stop-at-first-error order as getCardDesc. The record is complete only when
// Success comes back.
OstrelErrorCode_ Card::getCardStatus(cardStatus_* s) const
{
    if (!s)
        return InvalidParameter;
    s->index = getCardIndex();
    s->modelCode = uint32_t(getModelCode());
    s->modelName = getModelName();
    if (OstrelErrorCode_ r = getSerialNumber(s->serialNumber, sizeof s->serialNumber); r != Success)
        return r;
    // The getters write through unsigned long pointers while the record takes 32-bit values, so
    // both results pass through locals and are narrowed.
    unsigned long rate = 0, latency = 0;
    if (OstrelErrorCode_ r = getSamplingRate(&rate, &s->samplingRateLocked); r != Success)
        return r;
    s->samplingRate = uint32_t(rate);
    if (OstrelErrorCode_ r = getHwLatency(&latency); r != Success)
        return r;
    s->hwLatency = uint32_t(latency);
    if (OstrelErrorCode_ r = getCardClockStates(&s->clocks); r != Success)
        return r;
    if (OstrelErrorCode_ r = getClockPrioritiesCode(&s->priorities); r != Success)
        return r;
    // The smaller of the two counts bounds the loop. A card with 8 inputs reports inputs 0 and 1,
    // while a card with one input fills gpi[0] and leaves gpi[1] as the caller had it.
    for (size_t i = 0; i < std::min(gpiAmount_, kStatusGpioSlots); ++i)
        if (OstrelErrorCode_ r = getGpiStatus(i, &s->gpi[i]); r != Success)
            return r;
    // Outputs follow the same bound, with no command sent when the card has none.
    for (size_t j = 0; j < std::min(gpoAmount_, kStatusGpioSlots); ++j)
        if (OstrelErrorCode_ r = getGpoStatus(j, &s->gpo[j]); r != Success)
            return r;
    return getAsrc(&s->asrc);
}

}  // namespace Ostrel
