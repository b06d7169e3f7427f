/*
 * Turns the text of a card description into a CardDescription, or into nothing plus a reason in
 * *error. The text is cut at commas: the first part picks the model, and the later parts are
 * matched in order against the options. The value of an inN option goes through parseInputSignal,
 * whose reason is put behind the option's own text. The first bad part ends the parse, and the
 * half-filled card is dropped.
 */
#include "card_description.h"

#include "numbers.h"

namespace machine {
namespace {

// Every comma-separated part, empty ones included (so "k1," is refused).
std::vector<std::string> splitCommas(const std::string& text)
{
    // One part exists from the start, so front() and back() are valid even for empty text, which
    // is then refused as an unknown model.
    std::vector<std::string> parts(1);
    for (char c : text) {
        // There is no escape for a comma: in0=file:/a,b is cut in two and refused at the option b.
        if (c == ',')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

}  // namespace

const char* const kCardDescriptionHelp =
    "  DESCRIPTION is a model followed by comma-separated options:\n"
    "    k1                 Ostrel-K1\n"
    "    k1-mic             Ostrel-K1 with the microphone option\n"
    "    madi               the 64-channel model\n"
    "    model=N            a card reporting model code N (0-7)\n"
    "  options:\n"
    "    inN=sine:HZ:DBFS   a sine on physical input N (0-3): HZ 0.01-96000, peak DBFS -200-0\n"
    "    inN=file:PATH      a raw S32LE file on physical input N, looped\n"
    "    inN=silence        nothing on physical input N (the default)\n"
    "    loopback           every physical output cabled to the input of the same number\n"
    "    serial=N           serial number of a fresh card (1 to 2^40-1; default: from its slot)\n"
    "    payload=N          PCIe max payload 128 << N bytes (0-3, default 1)\n"
    "    readrequest=N      PCIe max read request 128 << N bytes (0-3, default 2)\n"
    "    fpga=N             FPGA build number (0 to 0x7FFFFFFF, default 231)\n"
    "    factory            the card booted its factory image\n"
    "  Numbers are decimal, or hexadecimal after 0x.\n";

// *error is written only on refusal, and must not be null then. The input number matters only for
// loopback.
std::optional<sim::InputSignal> parseInputSignal(const std::string& text, unsigned input, std::string* error)
{
    if (text == "silence")
        return sim::InputSignal::silence();
    if (text == "loopback")
        return sim::InputSignal::loopback(input);
    // The prefix is 5 characters long, so a bare "file:" has no path and falls through to the last
    // refusal.
    if (text.rfind("file:", 0) == 0 && text.size() > 5)
        return sim::InputSignal::file(text.substr(5));
    if (text.rfind("sine:", 0) == 0) {
        std::string rest = text.substr(5);
        size_t colon = rest.find(':');
        // sine:1000:-20 leaves 1000:-20, split into 1000 and -20. A missing colon and a number out
        // of range end in the same message.
        if (colon != std::string::npos) {
            auto hz = parseReal(rest.substr(0, colon), kSineMinHz, kSineMaxHz);
            auto dbfs = parseReal(rest.substr(colon + 1), kSineMinDbfs, kSineMaxDbfs);
            if (hz && dbfs)
                return sim::InputSignal::sine(*hz, *dbfs);
        }
        *error = "bad sine '" + text + "' (sine:HZ:DBFS, HZ 0.01-96000, DBFS -200-0)";
        return std::nullopt;
    }
    *error = "bad signal '" + text + "' (silence, sine:HZ:DBFS, loopback or file:PATH)";
    return std::nullopt;
}

std::optional<CardDescription> parseCardDescription(const std::string& text, std::string* error)
{
    CardDescription card;
    card.text = text;
    std::vector<std::string> parts = splitCommas(text);
    const std::string& model = parts.front();
    if (model == "k1") {
        card.config.modelCode = 2;
    } else if (model == "k1-mic") {
        card.config.modelCode = 2;
        card.config.micOption = true;
    } else if (model == "madi") {
        card.config.modelCode = 1;
    } else if (auto n = model.rfind("model=", 0) == 0 ? parseUnsigned(model.substr(6), 0, 7) : std::nullopt) {
        // model=2 gives the same model code as k1.
        card.config.modelCode = unsigned(*n);
    } else {
        *error = "unknown card model '" + model + "' (k1, k1-mic, madi or model=N with N 0-7)";
        return std::nullopt;
    }
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string& option = parts[i];
        size_t eq = option.find('=');
        // Only the first '=' splits, so a file path may hold more of them. Without one, the key is
        // the whole option and the value is empty.
        std::string key = option.substr(0, eq), value = eq == std::string::npos ? "" : option.substr(eq + 1);
        // Set inside the conditions below, once the key matches. A value out of range leaves it
        // empty, so payload=4 falls through to the final refusal.
        std::optional<uint64_t> n;
        if (eq != std::string::npos && key.size() > 2 && key.rfind("in", 0) == 0) {
            auto input = parseUnsigned(key.substr(2), 0, kPhysicalInputs - 1);
            if (!input) {
                *error = "bad card option '" + option + "': no physical input " + key.substr(2) + " (0-3)";
                return std::nullopt;
            }
            std::string why;
            auto signal = parseInputSignal(value, unsigned(*input), &why);
            if (!signal) {
                *error = "bad card option '" + option + "': " + why;
                return std::nullopt;
            }
            // Entries are appended in text order, and naming an input twice keeps both; a repeated
            // number option overwrites instead.
            card.inputs.emplace_back(unsigned(*input), *signal);
        } else if (option == "loopback") {
            card.loopback = true;
        } else if (option == "factory") {
            card.config.factoryImage = true;
        } else if (key == "serial" && (n = parseUnsigned(value, 1, (1ull << 40) - 1))) {
            card.config.serialNumber = *n;
        } else if (key == "payload" && (n = parseUnsigned(value, 0, 3))) {
            // The code is kept, not the size: payload=2 stores 2, for 128 << 2 = 512 bytes.
            card.config.payloadCode = unsigned(*n);
        } else if (key == "readrequest" && (n = parseUnsigned(value, 0, 3))) {
            card.config.readRequestCode = unsigned(*n);
        } else if (key == "fpga" && (n = parseUnsigned(value, 0, 0x7FFFFFFF))) {
            card.config.fpgaBuild = uint32_t(*n);  // bit 31 of the build register is the factory flag
        } else {
            *error = "bad card option '" + option + "'";
            return std::nullopt;
        }
    }
    return card;
}

}  // namespace machine
