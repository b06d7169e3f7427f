// Fuzz target: the card descriptions of the command line (--card). A
// description is refused with a reason or gives a card inside the limits
// that --help states; anything else aborts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "card_description.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto card = machine::parseCardDescription(text, &error);
    if (!card) {
        if (error.empty())
            std::abort();  // a refusal always says why
        return 0;
    }
    const sim::CardConfig& c = card->config;
    if (c.modelCode > 7 || c.payloadCode > 3 || c.readRequestCode > 3 || c.fpgaBuild > 0x7FFFFFFF ||
        c.serialNumber >= (1ull << 40) || card->text != text)
        std::abort();
    for (const auto& [input, signal] : card->inputs) {
        if (input >= machine::kPhysicalInputs)
            std::abort();
        if (signal.kind == sim::InputSignal::Kind::Sine &&
            (!std::isfinite(signal.frequencyHz) || signal.frequencyHz < machine::kSineMinHz ||
             signal.frequencyHz > machine::kSineMaxHz || !std::isfinite(signal.levelDbfs) ||
             signal.levelDbfs < machine::kSineMinDbfs || signal.levelDbfs > machine::kSineMaxDbfs))
            std::abort();
    }
    return 0;
}
