/*
 * Runs one text command against a ControlTarget by matching it with a table of forms. The line is
 * split into words, the first word selects a command, and that command's forms are tried in turn
 * until one fits. Placeholders in a form become a list of values, which the form's handler reads
 * by position and turns into a call on the target. The target is asked only for its card count
 * until a whole form has parsed, so a malformed line changes nothing. Every refusal puts its
 * reason in the reply.
 */
#include "control_commands.h"

#include <vector>

#include "card_description.h"
#include "numbers.h"

namespace machine {
namespace {

// A parsed placeholder: a number, or an input signal.
struct Value {
    // Just one of the two fields is filled: `signal` for a SIGNAL placeholder, `number` for the
    // others. The handler knows which from its form.
    uint64_t number = 0;
    sim::InputSignal signal;
};
using Values = std::vector<Value>;  // in the order of the form's placeholders
using Handler = bool (*)(ControlTarget&, const Values&, std::string& reply);

// Handlers are plain function pointers and see only the placeholders' values, not the literal
// words. Where a literal such as "h2c" or "in" matters, it is therefore fixed in the handler,
// often as a template argument.
struct Form {
    const char* pattern;  // literal words in lower case; placeholders in capitals, optionally after "word:"
    Handler run;
};

struct Command {
    const char* name;
    const char* usage;  // shown with every refusal of the command
    std::vector<Form> forms;
};

// ---- placeholders ----

struct Placeholder {
    const char* name;
    const char* meaning;  // shown when a word does not parse
    uint64_t min, max;    // for the numbers
    uint64_t bits = ~uint64_t(0);  // the bits a number may have
};

// The upper limits also protect the handlers' casts: even the largest, CODE's 0xFFFFFFFF, still
// fits a uint32_t. A row without a `bits` entry gets all ones, which rules out no bit.
const Placeholder kPlaceholders[] = {
    {"GPI", "a general-purpose input, 0-1", 0, 1},
    {"LEVEL", "0 or 1", 0, 1},
    {"SOURCE", "a sync input, 0-2", 0, 2},
    {"RATE", "a rate in Hz, 1-400000", 1, 400000},
    {"INPUT", "a physical input, 0-3", 0, kPhysicalInputs - 1},
    {"CODE", "a failure code, 1-0xFFFFFFFF", 1, 0xFFFFFFFF},
    {"BYTES", "the bytes programmed before the cut, 0-4095", 0, 4095},
    {"FRAMES", "sample clock frames, 1-192000", 1, kMaxStepFrames},
    {"COLUMN", "a mixer column, 0-7 (0-3 playback, 4-7 physical inputs)", 0, 7},
    {"OUTPUT", "a mixer output, 0-7 (0-3 physical outputs, 4-7 recording)", 0, 7},
    {"INDEX", "an amplifier, 0-7 (in: the mixer's columns; out: its outputs)", 0, 7},
    {"GAIN", "a gain code, 0-1023 (901 = 0 dB, 0 = silence)", 0, 1023},
    {"BITS", "XDMA error status bits of 23-1, 0x2-0xFFFFFE, without bit 0 (busy)", 2, 0xFFFFFE, 0xFFFFFE},
};

// Turns one word into a value for the named placeholder. CARD and SIGNAL are handled first because
// their rules do not fit a fixed range; the rest come from kPlaceholders. On failure `why` holds
// the reason.
bool parsePlaceholder(ControlTarget& target, const std::string& name, const std::string& word, Value& out,
                      std::string& why)
{
    if (name == "CARD") {
        unsigned count = target.cardCount();
        // With no cards, count - 1 would wrap to the largest unsigned, so the limit becomes 0 and
        // the count test below refuses even card 0.
        auto n = parseUnsigned(word, 0, count == 0 ? 0 : count - 1);
        if (!n || count == 0) {
            why = "no card " + word + (count == 0 ? " (the machine has none)" : " (cards 0-" + std::to_string(count - 1) + ")");
            return false;
        }
        out.number = *n;
        return true;
    }
    if (name == "SIGNAL") {
        // A loopback's output is the handler's to set (it is the input's number).
        auto signal = parseInputSignal(word, 0, &why);
        if (!signal)
            return false;
        out.signal = *signal;
        return true;
    }
    for (const auto& p : kPlaceholders) {
        if (name == p.name) {
            auto n = parseUnsigned(word, p.min, p.max);
            // The range alone is not enough for BITS: 3 lies between 2 and 0xFFFFFE, but 3 &
            // ~0xFFFFFE leaves 1, so it is refused.
            if (!n || (*n & ~p.bits) != 0) {
                why = "bad " + name + " '" + word + "' (" + p.meaning + ")";
                return false;
            }
            out.number = *n;
            return true;
        }
    }
    why = "the form names an unknown placeholder " + name;  // a mistake in the table below
    return false;
}

bool isPlaceholder(const std::string& token) { return !token.empty() && token[0] >= 'A' && token[0] <= 'Z'; }

// Splits at runs of blanks and line ends, with no quoting, so a file path containing a space
// becomes two words and its command no longer fits the form.
std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> out;
    std::string word;
    // The added blank ends the last word, so it needs no separate step after the loop.
    for (char c : line + ' ') {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (!word.empty())
                out.push_back(std::move(word));
            // The word may have just been moved from; clearing it gives it a known empty state
            // again.
            word.clear();
        } else {
            word += c;
        }
    }
    return out;
}

// ---- handlers ----

unsigned card(const Values& v) { return unsigned(v[0].number); }

// Common path of the handlers that alter a card. The lambdas capture by reference, so `f` has to
// run before changeCard returns. Computer runs it while holding its lock, so `f` must not call
// back into the target.
bool change(ControlTarget& t, const Values& v, std::string& reply, const std::function<void(sim::Card&)>& f)
{
    return t.changeCard(card(v), f, reply);
}

bool listCards(ControlTarget& t, const Values&, std::string& reply)
{
    reply = t.listCards();
    return true;
}

bool setGpi(ControlTarget& t, const Values& v, std::string& reply)
{
    return change(t, v, reply, [&](sim::Card& c) { c.setGpi(unsigned(v[1].number), v[2].number == 1); });
}

bool syncOff(ControlTarget& t, const Values& v, std::string& reply)
{
    return change(t, v, reply,
                  [&](sim::Card& c) { c.setSyncInput(sim::SyncInput(v[1].number), sim::SyncSignal{}); });
}

bool syncRate(ControlTarget& t, const Values& v, std::string& reply)
{
    sim::SyncSignal signal;
    signal.present = true;
    signal.rateHz = uint32_t(v[2].number);
    return change(t, v, reply, [&](sim::Card& c) { c.setSyncInput(sim::SyncInput(v[1].number), signal); });
}

// Two kinds of refusal meet here: the target may have no such card, or the card may decline the
// signal. The first keeps the target's own reply, the second gets one here.
bool setInput(ControlTarget& t, const Values& v, std::string& reply)
{
    unsigned input = unsigned(v[1].number);
    sim::InputSignal signal = v[2].signal;
    // For "input 0 2 loopback" the parser has put output 0 in the signal, and this makes it output
    // 2.
    if (signal.kind == sim::InputSignal::Kind::Loopback)
        signal.fromOutput = input;
    bool taken = false;
    if (!change(t, v, reply, [&](sim::Card& c) { taken = c.setInput(input, signal); }))
        return false;
    if (!taken) {
        reply = "the card cannot take that signal on input " + std::to_string(input);
        return false;
    }
    return true;
}

// Resets both the fault and the timing, since "slow" alters only the timing and the other faults
// only the fault. Either can be set while the other is in force, and this clears them together.
bool mcuOk(ControlTarget& t, const Values& v, std::string& reply)
{
    return change(t, v, reply, [](sim::Card& c) {
        c.setMcuFault(sim::McuFault::None);
        c.setMcuTiming(sim::McuTiming{});
    });
}

template <sim::McuFault kFault>
bool mcuFault(ControlTarget& t, const Values& v, std::string& reply)
{
    return change(t, v, reply, [](sim::Card& c) { c.setMcuFault(kFault); });
}

bool mcuFail(ControlTarget& t, const Values& v, std::string& reply)
{
    return change(t, v, reply, [&](sim::Card& c) { c.setMcuFault(sim::McuFault::Fail, uint32_t(v[1].number)); });
}

bool mcuSlow(ControlTarget& t, const Values& v, std::string& reply)
{
    return change(t, v, reply, [](sim::Card& c) { c.setMcuTiming(slowMcuTiming()); });
}

// Builds a complete fault each time, so a new flash command replaces the earlier one instead of
// adding to it.
bool flashFault(ControlTarget& t, const Values& v, std::string& reply, sim::FlashFault::Kind kind, uint32_t tornBytes)
{
    sim::FlashFault f;
    f.kind = kind;
    f.count = 0;  // until `fault CARD flash ok`
    f.tornBytes = tornBytes;
    return change(t, v, reply, [&](sim::Card& c) { c.setFlashFault(f); });
}

bool flashOk(ControlTarget& t, const Values& v, std::string& reply)
{
    return flashFault(t, v, reply, sim::FlashFault::Kind::None, 0);
}

bool flashFail(ControlTarget& t, const Values& v, std::string& reply)
{
    return flashFault(t, v, reply, sim::FlashFault::Kind::Fail, 0);
}

bool flashTear(ControlTarget& t, const Values& v, std::string& reply)
{
    return flashFault(t, v, reply, sim::FlashFault::Kind::Tear, uint32_t(v[1].number));
}

// A lasting error of one XDMA channel (error status bits, never bit 0).
template <sim::DmaDirection direction>
bool xdmaError(ControlTarget& t, const Values& v, std::string& reply)
{
    const uint32_t bits = uint32_t(v[1].number);
    return change(t, v, reply, [bits](sim::Card& c) { c.setXdmaError(direction, bits); });
}

template <sim::DmaDirection direction>
bool xdmaOk(ControlTarget& t, const Values& v, std::string& reply)
{
    // Zero error bits stand for no error, which the BITS placeholder cannot express because its
    // minimum is 2.
    return change(t, v, reply, [](sim::Card& c) { c.setXdmaError(direction, 0); });
}

bool clockHold(ControlTarget& t, const Values& v, std::string& reply) { return t.holdClock(card(v), true, reply); }
bool clockRun(ControlTarget& t, const Values& v, std::string& reply) { return t.holdClock(card(v), false, reply); }

bool clockStep(ControlTarget& t, const Values& v, std::string& reply)
{
    return t.stepClock(card(v), uint32_t(v[1].number), reply);
}

bool remove(ControlTarget& t, const Values& v, std::string& reply) { return t.removeCard(card(v), reply); }

// The mixer's and amplifiers' codes written on the card's registers, as the
// driver's setters write them (its caches of what it wrote do not see it).
bool mixerCode(ControlTarget& t, const Values& v, std::string& reply)
{
    // The command names the column before the output, while mixerRegister takes the output first.
    const unsigned column = unsigned(v[1].number), output = unsigned(v[2].number);
    const uint32_t code = uint32_t(v[3].number);
    return change(t, v, reply, [&](sim::Card& c) {
        const uint32_t offset = sim::reg::kMixer + sim::reg::mixerRegister(output, column);
        const unsigned shift = sim::reg::mixerShift(column);
        // Columns can share a register, so this reads the word, clears only the field at this
        // column's shift and puts the new code there. Writing the code alone would zero the
        // neighbours' gains.
        uint32_t word = c.peek(sim::Bar::User, offset) & sim::reg::kMixerBits;
        word = (word & ~(sim::reg::kGainCodeBits << shift)) | (code << shift);
        c.write(sim::Bar::User, offset, word);
    });
}

template <bool kIn>
bool amplifierCode(ControlTarget& t, const Values& v, std::string& reply)
{
    // Registers are 4 bytes apart: index 3 lies 12 bytes after the first. Each holds one
    // amplifier's code, so unlike the mixer's it is written without reading it first.
    const uint32_t offset = (kIn ? sim::reg::kAmpIn : sim::reg::kAmpOut) + sim::reg::kAmpFirst + 4 * uint32_t(v[1].number);
    const uint32_t code = uint32_t(v[2].number);
    return change(t, v, reply, [&](sim::Card& c) { c.write(sim::Bar::User, offset, code); });
}

// The table is built at the first call and then reused. A handler's indexes follow the
// placeholders in its pattern: in "fault CARD flash tear BYTES", CARD is v[0] and BYTES is v[1],
// as literals take no place. Reordering a pattern's placeholders means changing its handler too.
const std::vector<Command>& commands()
{
    static const std::vector<Command> table = {
        {"cards", "cards", {{"cards", listCards}}},
        {"gpi", "gpi CARD GPI LEVEL", {{"gpi CARD GPI LEVEL", setGpi}}},
        {"sync",
         "sync CARD SOURCE off|RATE",
         {{"sync CARD SOURCE off", syncOff}, {"sync CARD SOURCE RATE", syncRate}}},
        {"input", "input CARD INPUT silence|sine:HZ:DBFS|loopback|file:PATH", {{"input CARD INPUT SIGNAL", setInput}}},
        {"fault",
         "fault CARD mcu ok|silent|refuse|fail:CODE|slow, or fault CARD flash ok|fail|tear BYTES, or "
         "fault CARD xdma h2c|c2h BITS|ok",
         {{"fault CARD mcu ok", mcuOk},
          {"fault CARD mcu silent", mcuFault<sim::McuFault::Silent>},
          {"fault CARD mcu refuse", mcuFault<sim::McuFault::Refuse>},
          {"fault CARD mcu fail:CODE", mcuFail},
          {"fault CARD mcu slow", mcuSlow},
          {"fault CARD flash ok", flashOk},
          {"fault CARD flash fail", flashFail},
          {"fault CARD flash tear BYTES", flashTear},
          {"fault CARD xdma h2c ok", xdmaOk<sim::DmaDirection::H2C>},
          {"fault CARD xdma c2h ok", xdmaOk<sim::DmaDirection::C2H>},
          {"fault CARD xdma h2c BITS", xdmaError<sim::DmaDirection::H2C>},
          {"fault CARD xdma c2h BITS", xdmaError<sim::DmaDirection::C2H>}}},
        {"clock",
         "clock CARD hold|run, or clock CARD step FRAMES",
         {{"clock CARD hold", clockHold}, {"clock CARD run", clockRun}, {"clock CARD step FRAMES", clockStep}}},
        {"remove", "remove CARD", {{"remove CARD", remove}}},
        {"mixer", "mixer CARD COLUMN OUTPUT GAIN", {{"mixer CARD COLUMN OUTPUT GAIN", mixerCode}}},
        {"amplifier",
         "amplifier CARD in|out INDEX GAIN",
         {{"amplifier CARD in INDEX GAIN", amplifierCode<true>}, {"amplifier CARD out INDEX GAIN", amplifierCode<false>}}},
    };
    return table;
}

std::string commandNames()
{
    std::string names;
    for (const auto& c : commands())
        names += std::string(names.empty() ? "" : ", ") + c.name;
    return names;
}

// Matches the line's words against one form: -1 when its literal words do
// not match, 0 when a placeholder does not parse (why says which), 1 when it
// matches with values.
int match(ControlTarget& target, const Form& form, const std::vector<std::string>& line, Values& values,
          std::string& why)
{
    std::vector<std::string> pattern = words(form.pattern);
    if (pattern.size() != line.size())
        return -1;
    // Literal words first: a form with another literal is no candidate.
    for (size_t i = 0; i < pattern.size(); ++i) {
        const std::string& token = pattern[i];
        size_t colon = token.find(':');
        if (colon != std::string::npos) {
            // For "fail:CODE" the first five characters must be "fail:", so "fail:7" passes here
            // and the second loop parses just the "7". A bare "fail" is shorter and compares
            // unequal.
            if (line[i].compare(0, colon + 1, token, 0, colon + 1) != 0)
                return -1;
        } else if (!isPlaceholder(token) && token != line[i]) {
            return -1;
        }
    }
    values.clear();
    for (size_t i = 0; i < pattern.size(); ++i) {
        const std::string& token = pattern[i];
        size_t colon = token.find(':');
        size_t start = colon == std::string::npos ? 0 : colon + 1;
        if (!isPlaceholder(token.substr(start)))
            continue;
        Value value;
        if (!parsePlaceholder(target, token.substr(start), line[i].substr(start), value, why))
            return 0;
        values.push_back(std::move(value));
    }
    return 1;
}

}  // namespace

// Scales the default timing, not the card's current one, so giving the command twice does not slow
// the card further.
sim::McuTiming slowMcuTiming()
{
    sim::McuTiming t;
    t.acknowledgeNs *= 100;
    t.pageWriteNs *= 4;
    return t;
}

bool runControlCommand(ControlTarget& target, const std::string& line, std::string& reply)
{
    std::vector<std::string> w = words(line);
    if (w.empty()) {
        reply = "empty command; the commands are " + commandNames();
        return false;
    }
    for (const auto& command : commands()) {
        if (w[0] != command.name)
            continue;
        std::string why;
        for (const auto& form : command.forms) {
            Values values;
            std::string formWhy;
            int m = match(target, form, w, values, formWhy);
            if (m == 1) {
                // Set before the handler runs, so that a handler with something to say, such as
                // the card list or a refusal, overwrites it.
                reply = "ok";
                return form.run(target, values, reply);
            }
            // The first form whose literals fit supplies the reason, but the search goes on, as a
            // later form may still match. "sync 0 1 fast" fails the "off" form on its literal, so
            // the reason comes from RATE.
            if (m == 0 && why.empty())
                why = formWhy;
        }
        // No form got as far as its placeholders, so the word count or a literal was wrong: "gpi"
        // alone has missing arguments, "gpi 0" wrong ones.
        if (why.empty())
            why = w.size() == 1 ? "missing arguments" : "wrong arguments";
        reply = w[0] + ": " + why + "; usage: " + command.usage;
        return false;
    }
    // The cut to 64 characters keeps a very long word from filling the reply.
    reply = "unknown command '" + w[0].substr(0, 64) + "'; the commands are " + commandNames();
    return false;
}

}  // namespace machine
