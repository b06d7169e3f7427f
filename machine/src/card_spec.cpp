/*
 * Turns the text of one --card argument into a CardSpec by splitting it at commas: the first part
 * picks the model code, and the later parts fill the rest of the configuration. Input options go
 * on through parseInputSignal, which holds the signal grammar, and numbers through two strict
 * helpers that accept a value only if the whole text converts. Parsing ends at the first part that
 * does not fit, with the reason in the error string and no partial result.
 */
#include "card_spec.h"

#include <cstdlib>
#include <sstream>

namespace machine {

// The ranges in this text repeat the limits coded in parseCardSpec, so a change to one needs the
// other.
const char* const kCardSpecHelp =
    "  SPEC is a model followed by comma-separated options:\n"
    "    k1                 Ostrel-K1\n"
    "    k1-mic             Ostrel-K1 with the microphone option\n"
    "    madi               the 64-channel model\n"
    "    model=N            a card reporting model code N (0-7)\n"
    "  options:\n"
    "    inN=sine:HZ:DBFS   a sine on physical input N (0-3)\n"
    "    inN=file:PATH      a raw S32LE file on physical input N, looped\n"
    "    inN=silence        nothing on physical input N (the default)\n"
    "    loopback           every physical output cabled to the input of the same number\n"
    "    serial=N           serial number of a fresh card (default: from its slot)\n"
    "    payload=N          PCIe max payload 128 << N bytes (0-3, default 1)\n"
    "    readrequest=N      PCIe max read request 128 << N bytes (0-3, default 2)\n"
    "    fpga=N             FPGA build number (default 231)\n"
    "    factory            the card booted its factory image\n";

namespace {

// Base 0 lets the prefix choose the notation: "16" and "0x10" both give 16, while "010" gives 8.
// `out` is written only on success.
bool parseUnsigned(const std::string& s, unsigned long long max, unsigned long long* out)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    // An end pointer short of the terminator means trailing text, so "3x" is refused instead of
    // read as 3.
    if (*end != '\0' || v > max)
        return false;
    *out = v;
    return true;
}

bool parseDouble(const std::string& s, double* out)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    *out = std::strtod(s.c_str(), &end);
    return *end == '\0';
}

}  // namespace

std::optional<sim::InputSignal> parseInputSignal(const std::string& text, unsigned input)
{
    if (text == "silence")
        return sim::InputSignal::silence();
    if (text == "loopback")
        return sim::InputSignal::loopback(input);
    // The size test refuses "file:" with an empty path.
    if (text.rfind("file:", 0) == 0 && text.size() > 5)
        return sim::InputSignal::file(text.substr(5));
    if (text.rfind("sine:", 0) == 0) {
        std::string rest = text.substr(5);
        size_t colon = rest.find(':');
        double hz = 0, dbfs = 0;
        // "sine:440:-6" leaves "440:-6", split at index 3 into 440 Hz and -6 dBFS. A further colon
        // stays in the level's text and makes it fail. Level 0 is accepted.
        if (colon == std::string::npos || !parseDouble(rest.substr(0, colon), &hz) ||
            !parseDouble(rest.substr(colon + 1), &dbfs) || hz <= 0 || dbfs > 0)
            return std::nullopt;
        return sim::InputSignal::sine(hz, dbfs);
    }
    return std::nullopt;
}

// `error` must point to a string, as a refusal writes it without a check. Repeated scalar options
// overwrite each other, so the last one counts.
std::optional<CardSpec> parseCardSpec(const std::string& text, std::string* error)
{
    CardSpec spec;
    spec.text = text;
    std::stringstream parts(text);
    std::string model;
    std::getline(parts, model, ',');
    unsigned long long n;
    if (model == "k1") {
        spec.config.modelCode = 2;
    } else if (model == "k1-mic") {
        spec.config.modelCode = 2;
        spec.config.micOption = true;
    } else if (model == "madi") {
        spec.config.modelCode = 1;
    } else if (model.rfind("model=", 0) == 0 && parseUnsigned(model.substr(6), 7, &n)) {
        spec.config.modelCode = unsigned(n);
    } else {
        *error = "unknown card model '" + model + "'";
        return std::nullopt;
    }
    std::string option;
    while (std::getline(parts, option, ',')) {
        size_t eq = option.find('=');
        // Only the first '=' splits, so a file path may contain more of them, but not a comma,
        // which has already ended the option.
        std::string key = option.substr(0, eq), value = eq == std::string::npos ? "" : option.substr(eq + 1);
        if (key.size() == 3 && key.rfind("in", 0) == 0 && key[2] >= '0' && key[2] <= '3') {
            unsigned input = unsigned(key[2] - '0');
            auto signal = parseInputSignal(value, input);
            if (!signal) {
                *error = "bad signal '" + value + "' for " + key;
                return std::nullopt;
            }
            // Repeats for one input are all kept, in the order given.
            spec.inputs.emplace_back(input, *signal);
        } else if (option == "loopback") {
            spec.loopback = true;
        } else if (option == "factory") {
            spec.config.factoryImage = true;
        } else if (key == "serial" && parseUnsigned(value, (1ull << 40) - 1, &n) && n > 0) {
            spec.config.serialNumber = n;
        } else if (key == "payload" && parseUnsigned(value, 3, &n)) {
            spec.config.payloadCode = unsigned(n);
        } else if (key == "readrequest" && parseUnsigned(value, 3, &n)) {
            spec.config.readRequestCode = unsigned(n);
        } else if (key == "fpga" && parseUnsigned(value, 0xFFFFFFFFull, &n)) {
            spec.config.fpgaBuild = uint32_t(n);
        } else {
            *error = "bad card option '" + option + "'";
            return std::nullopt;
        }
    }
    return spec;
}

}  // namespace machine
