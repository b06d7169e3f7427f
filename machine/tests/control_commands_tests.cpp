// The control commands' table against real simulated cards, without the
// driver: what is refused and why, and what reaches the card.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "control_commands.h"
#include "numbers.h"

namespace {

// Two cards with their flash in memory; every call the commands make is
// recorded, so a refusal can be seen to have changed nothing.
class Cards : public machine::ControlTarget {
public:
    // Two cards make 0 and 1 the valid numbers and 2 the first bad one, which the refusals rely on
    // ("no card 2 (cards 0-1)").
    Cards()
    {
        for (int i = 0; i < 2; ++i)
            cards.push_back(std::make_unique<sim::Card>(sim::CardConfig{}));
    }
    unsigned cardCount() override { return unsigned(cards.size()); }
    std::string listCards() override { return "listing\n"; }
    // The call is recorded before the change runs, and the change runs at once on the caller's
    // thread. at() throws on a bad number, so the command has to check the card first. The result
    // is true even if the card rejects the change; the command must carry that failure out of its
    // own function.
    bool changeCard(unsigned card, const std::function<void(sim::Card&)>& change, std::string&) override
    {
        calls.push_back("change " + std::to_string(card));
        change(*cards.at(card));
        return true;
    }
    bool removeCard(unsigned card, std::string&) override { return record("remove " + std::to_string(card)); }
    bool holdClock(unsigned card, bool hold, std::string&) override
    {
        return record((hold ? "hold " : "run ") + std::to_string(card));
    }
    bool stepClock(unsigned card, uint32_t frames, std::string&) override
    {
        return record("step " + std::to_string(card) + " " + std::to_string(frames));
    }

    // Folds the result and the reply into one string, so a test can compare success and refusal
    // alike. A refusal gets the prefix "error: ".
    std::string run(const std::string& line)
    {
        std::string reply;
        bool ok = machine::runControlCommand(*this, line, reply);
        return ok ? reply : "error: " + reply;
    }

    // Public so that tests can look at a card's registers directly, without going through a
    // command.
    std::vector<std::unique_ptr<sim::Card>> cards;
    std::vector<std::string> calls;

private:
    // Reports success, so the commands that end here answer as if the computer had obeyed, and the
    // test reads the recorded words instead.
    bool record(const std::string& call)
    {
        calls.push_back(call);
        return true;
    }
};

// Each row is one bad line. The reply must start with the command's name and the reason, and end
// with that command's usage: "gpi 0 2 1" gives "error: gpi: bad GPI '2'", then whatever detail
// follows, then the gpi usage.
TEST(ControlCommands, AMissingExtraOrMalformedArgumentIsRefusedWithTheUsage)
{
    const std::string gpi = "usage: gpi CARD GPI LEVEL";
    const std::string sync = "usage: sync CARD SOURCE off|RATE";
    const std::string input = "usage: input CARD INPUT silence|sine:HZ:DBFS|loopback|file:PATH";
    const std::string fault =
        "usage: fault CARD mcu ok|silent|refuse|fail:CODE|slow, or fault CARD flash ok|fail|tear BYTES, or fault CARD "
        "xdma h2c|c2h BITS|ok";
    const std::string clock = "usage: clock CARD hold|run, or clock CARD step FRAMES";
    // The reason is compared as a prefix and may be cut short, but the usage has to match to the
    // last character. Changing a usage text in the command table means changing it here.
    struct Case {
        const char* line;
        std::string reason, usage;
    } cases[] = {
        {"gpi 0 1x 1", "bad GPI '1x'", gpi},
        {"gpi 0 1 1x", "bad LEVEL '1x'", gpi},
        {"gpi 0 2 1", "bad GPI '2'", gpi},
        {"gpi 0 1 2", "bad LEVEL '2'", gpi},
        {"gpi 0 +1 1", "bad GPI '+1'", gpi},
        {"gpi 0 1", "wrong arguments", gpi},
        {"gpi 0 1 1 1", "wrong arguments", gpi},
        {"gpi", "missing arguments", gpi},
        {"gpi 2 1 1", "no card 2 (cards 0-1)", gpi},
        {"gpi -0 1 1", "no card -0", gpi},
        {"gpi 0x 1 1", "no card 0x", gpi},
        {"sync 0 3 48000", "bad SOURCE '3'", sync},
        {"sync 0 0 0", "bad RATE '0'", sync},
        {"sync 0 0 400001", "bad RATE '400001'", sync},
        {"sync 0 0 48000.5", "bad RATE '48000.5'", sync},
        {"sync 0 0 of", "bad RATE 'of'", sync},
        {"input 0 4 silence", "bad INPUT '4'", input},
        {"input 0 0 sine:nan:nan", "bad sine 'sine:nan:nan'", input},
        {"input 0 0 sine:inf:-6", "bad sine", input},
        {"input 0 0 sine:1000:-inf", "bad sine", input},
        {"input 0 0 sine:1e9:-6", "bad sine", input},
        {"input 0 0 sine:0:-6", "bad sine", input},
        {"input 0 0 sine:1000:0.5", "bad sine", input},
        {"input 0 0 sine:1000", "bad sine", input},
        {"input 0 0 sine:0x10:-6", "bad sine", input},
        {"input 0 0 sine:1000:-6:1", "bad sine", input},
        {"input 0 0 noise", "bad signal 'noise'", input},
        {"input 0 0", "wrong arguments", input},
        {"fault 0 mcu fail:", "bad CODE ''", fault},
        {"fault 0 mcu fail:0", "bad CODE '0'", fault},
        {"fault 0 mcu fail:7x", "bad CODE '7x'", fault},
        {"fault 0 mcu fail:0x100000000", "bad CODE '0x100000000'", fault},
        {"fault 0 mcu slow 2", "wrong arguments", fault},
        {"fault 0 mcu slower", "wrong arguments", fault},
        {"fault 0 flash tear", "wrong arguments", fault},
        {"fault 0 flash tear 4096", "bad BYTES '4096'", fault},
        {"fault 0 flash tear -1", "bad BYTES '-1'", fault},
        {"fault 0 disk ok", "wrong arguments", fault},
        {"fault 0 xdma h2c", "wrong arguments", fault},
        {"fault 0 xdma both 0x8", "wrong arguments", fault},
        {"fault 0 xdma c2h 0x1000000", "bad BITS '0x1000000'", fault},
        {"fault 0 xdma c2h 0", "bad BITS '0'", fault},
        {"fault 0 xdma c2h 0x3", "bad BITS '0x3'", fault},
        {"clock 0 step 0", "bad FRAMES '0'", clock},
        {"clock 0 step 192001", "bad FRAMES '192001'", clock},
        {"clock 0 step", "wrong arguments", clock},
        {"clock 0 stop", "wrong arguments", clock},
        {"remove", "missing arguments", "usage: remove CARD"},
        {"remove 0 0", "wrong arguments", "usage: remove CARD"},
        {"cards 0", "wrong arguments", "usage: cards"},
        {"mixer 0 8 4 901", "bad COLUMN '8'", "usage: mixer CARD COLUMN OUTPUT GAIN"},
        {"mixer 0 0 8 901", "bad OUTPUT '8'", "usage: mixer CARD COLUMN OUTPUT GAIN"},
        {"mixer 0 0 4 1024", "bad GAIN '1024'", "usage: mixer CARD COLUMN OUTPUT GAIN"},
        {"mixer 0 0 4", "wrong arguments", "usage: mixer CARD COLUMN OUTPUT GAIN"},
        {"amplifier 0 in 8 901", "bad INDEX '8'", "usage: amplifier CARD in|out INDEX GAIN"},
        {"amplifier 0 sideways 0 901", "wrong arguments", "usage: amplifier CARD in|out INDEX GAIN"},
    };
    // One pair of cards serves all rows, because a refused command may not leave anything behind.
    // The check after the loop depends on that.
    Cards cards;
    for (const auto& c : cases) {
        std::string reply = cards.run(c.line);
        // For a line of one word, find() returns npos and substr() then takes the whole line, so
        // "gpi" alone works as well.
        std::string name = std::string(c.line).substr(0, std::string(c.line).find(' '));
        // rfind with position 0 tries the start of the reply and nothing else, which makes it a
        // prefix test.
        EXPECT_EQ(reply.rfind("error: " + name + ": " + c.reason, 0), 0u) << c.line << " -> " << reply;
        // The size is tested first, since the subtraction would wrap round for a reply shorter
        // than the usage.
        EXPECT_TRUE(reply.size() >= c.usage.size() && reply.compare(reply.size() - c.usage.size(), std::string::npos,
                                                                    c.usage) == 0)
            << c.line << " -> " << reply;
    }
    // front() is evaluated just when the expectation fails, so it is not called on an empty
    // vector.
    EXPECT_TRUE(cards.calls.empty()) << cards.calls.front();
}

TEST(ControlCommands, AnUnknownOrEmptyCommandListsTheCommands)
{
    Cards cards;
    // The list is compared in full and in order, so a new command has to be added here too.
    const std::string all = "the commands are cards, gpi, sync, input, fault, clock, remove, mixer, amplifier";
    EXPECT_EQ(cards.run("frobnicate 0"), "error: unknown command 'frobnicate'; " + all);
    // Command names are case-sensitive: GPI is unknown although gpi exists.
    EXPECT_EQ(cards.run("GPI 0 1 1"), "error: unknown command 'GPI'; " + all);
    EXPECT_EQ(cards.run(" \t "), "error: empty command; " + all);
    EXPECT_EQ(cards.run("cards"), "listing\n");
}

TEST(ControlCommands, WorldCommandsReachTheCard)
{
    Cards cards;
    // Most commands here address card 1, so that one which ignored its card number and went to
    // card 0 would be noticed.
    sim::Card& second = *cards.cards[1];
    EXPECT_EQ(cards.run("gpi 1 1 1"), "ok");
    EXPECT_EQ(second.peek(sim::Bar::User, 0x45000), 0x2u);  // GPIO inputs: bit 1
    EXPECT_EQ(cards.run("  gpi\t1 1 0 "), "ok");              // blanks and tabs separate words
    EXPECT_EQ(second.peek(sim::Bar::User, 0x45000), 0x0u);
    EXPECT_EQ(cards.run("sync 1 1 96000"), "ok");
    EXPECT_EQ(second.peek(sim::Bar::User, 0x70030), 0x116u);  // AES11: present, locked, 96 kHz
    EXPECT_EQ(cards.run("sync 1 1 0x3E8"), "ok");              // 1000 Hz: present, not locked
    EXPECT_EQ(second.peek(sim::Bar::User, 0x70030), 0x103u);
    EXPECT_EQ(cards.run("sync 1 1 off"), "ok");
    EXPECT_EQ(second.peek(sim::Bar::User, 0x70030), 0x0u);
    EXPECT_EQ(cards.run("input 1 2 sine:1000:-6"), "ok");
    // lastFrame() shows the latest frame the card ran, so the clock has to advance after a change
    // of signal before the input is looked at.
    second.advance(12);
    EXPECT_NE(second.lastFrame().inputs[2], 0);
    EXPECT_EQ(cards.run("input 1 2 silence"), "ok");
    second.advance(1);
    EXPECT_EQ(second.lastFrame().inputs[2], 0);
    // The words are well formed and it is the card that cannot take the file. The whole reply is
    // compared, which shows that no usage is added to this kind of refusal.
    EXPECT_EQ(cards.run("input 1 0 file:/nonexistent/ostrel.raw"),
              "error: the card cannot take that signal on input 0");
    EXPECT_EQ(cards.cards[0]->peek(sim::Bar::User, 0x45000), 0x0u);  // the other card saw nothing
}

// A cross-point's code goes in its half of the shared register, the other
// half kept; amplifier codes in their own registers.
TEST(ControlCommands, MixerAndAmplifierCodesReachTheirRegisters)
{
    Cards cards;
    sim::Card& second = *cards.cards[1];
    EXPECT_EQ(cards.run("mixer 1 1 4 901"), "ok");
    EXPECT_EQ(second.peek(sim::Bar::User, 0x73048), 901u << 10);  // column 1 into output 4: bits 10-19
    // Column 0 uses the low ten bits. The register goes from 901 << 10 = 922624 to 922624 | 5 =
    // 922629, so column 1 keeps its code.
    EXPECT_EQ(cards.run("mixer 1 0 4 5"), "ok");
    EXPECT_EQ(second.peek(sim::Bar::User, 0x73048), (901u << 10) | 5u);
    // Code 0 clears bits 10-19 and must leave the 5 of column 0 in place.
    EXPECT_EQ(cards.run("mixer 1 1 4 0"), "ok");
    EXPECT_EQ(second.peek(sim::Bar::User, 0x73048), 5u);
    EXPECT_EQ(cards.run("amplifier 1 in 0 901"), "ok");
    // 1023 is the largest code that fits in ten bits; the refusal table has 1024 as a bad mixer
    // GAIN.
    EXPECT_EQ(cards.run("amplifier 1 out 7 1023"), "ok");
    EXPECT_EQ(second.peek(sim::Bar::User, 0x7900C), 901u);
    EXPECT_EQ(second.peek(sim::Bar::User, 0x7C028), 1023u);
    EXPECT_EQ(cards.cards[0]->peek(sim::Bar::User, 0x73048), 0u);
}

TEST(ControlCommands, SlowIsOneTimingHoweverOftenAndOkRestoresThePowerOnTiming)
{
    Cards cards;
    const sim::McuTiming powerOn = cards.cards[1]->mcuTiming();  // a card no command touched
    sim::Card& card = *cards.cards[0];
    // Repeating the command shows that slow sets fixed times. If it multiplied the current ones, 8
    // or 100 repeats would move them away from 800'000 and 120'000'000 ns. The ok at the end of
    // each round puts the card back, so the rounds do not build on each other.
    for (int times : {1, 8, 100}) {
        for (int i = 0; i < times; ++i)
            ASSERT_EQ(cards.run("fault 0 mcu slow"), "ok");
        EXPECT_EQ(card.mcuTiming().acknowledgeNs, 800'000) << times;
        EXPECT_EQ(card.mcuTiming().pageWriteNs, 120'000'000) << times;
        // Slow leaves the page read time at its power-on value; it changes the acknowledge and the
        // page write.
        EXPECT_EQ(card.mcuTiming().pageReadNs, powerOn.pageReadNs) << times;
        ASSERT_EQ(cards.run("fault 0 mcu ok"), "ok");
        EXPECT_EQ(card.mcuTiming().acknowledgeNs, powerOn.acknowledgeNs);
        EXPECT_EQ(card.mcuTiming().pageWriteNs, powerOn.pageWriteNs);
    }
}

TEST(ControlCommands, AnXdmaErrorReachesItsChannelAndOkEndsIt)
{
    Cards cards;
    sim::Card& card = *cards.cards[1];
    EXPECT_EQ(cards.run("fault 1 xdma c2h 0x80000"), "ok");
    EXPECT_EQ(card.xdmaError(sim::DmaDirection::C2H), 0x80000u);
    EXPECT_EQ(card.xdmaError(sim::DmaDirection::H2C), 0u);
    // A value may have several bits: 0x0E is bits 1 to 3 and is read back whole, where 0x80000
    // above was bit 19 alone.
    EXPECT_EQ(cards.run("fault 1 xdma h2c 0x0E"), "ok");
    EXPECT_EQ(card.xdmaError(sim::DmaDirection::H2C), 0x0Eu);
    // The word ok stands in the place of the bits and ends the error of the named direction.
    EXPECT_EQ(cards.run("fault 1 xdma c2h ok"), "ok");
    EXPECT_EQ(card.xdmaError(sim::DmaDirection::C2H), 0u);
    EXPECT_EQ(card.xdmaError(sim::DmaDirection::H2C), 0x0Eu);  // each channel's own
    EXPECT_EQ(cards.cards[0]->xdmaError(sim::DmaDirection::H2C), 0u);
}

TEST(ControlCommands, ClockAndRemoveGoToTheComputer)
{
    Cards cards;
    for (const char* line : {"clock 1 hold", "clock 1 step 48", "clock 0 step 0x10", "clock 1 run", "remove 1"})
        EXPECT_EQ(cards.run(line), "ok") << line;
    // Comparing the whole list proves the order and that nothing else was called: a "change" entry
    // would show that a clock command had touched the card directly. The step 0x10 arrives as 16,
    // so the target receives a number and not the word.
    EXPECT_EQ(cards.calls, (std::vector<std::string>{"hold 1", "step 1 48", "step 0 16", "run 1", "remove 1"}));
}

TEST(Numbers, AWordIsANumberOnlyAsAWhole)
{
    // An empty value means the text is refused. A leading zero does not mean octal, so "010" is
    // 10. The largest 64-bit number, 18446744073709551615, is taken, and the next one is refused
    // instead of wrapping to 0.
    struct U {
        const char* text;
        std::optional<uint64_t> value;
    } unsignedCases[] = {
        {"0", 0},           {"010", 10},          {"0x1F", 31},   {"0X1f", 31},
        {"18446744073709551615", UINT64_MAX},     {"18446744073709551616", {}},
        {"", {}},           {"0x", {}},           {"1x", {}},     {" 1", {}},
        {"1 ", {}},         {"+1", {}},           {"-1", {}},     {"0x-1", {}},
        {"1e3", {}},        {"0x10000000000000000", {}},
    };
    // The limits span the whole type, so in this loop the form of the text or an overflow decides,
    // not the range.
    for (const auto& c : unsignedCases)
        EXPECT_EQ(machine::parseUnsigned(c.text, 0, UINT64_MAX), c.value) << c.text;
    // Both limits are inclusive, as 0 and UINT64_MAX above show; 8 lies just above 7, and 0 just
    // below 1.
    EXPECT_EQ(machine::parseUnsigned("8", 0, 7), std::nullopt);
    EXPECT_EQ(machine::parseUnsigned("0", 1, 7), std::nullopt);

    // A digit on one side of the point is enough ("1." and ".5"), but a lone point is not a
    // number. Hexadecimal, a decimal comma, a leading plus, infinities and "1e400", which
    // overflows a double, are refused.
    struct R {
        const char* text;
        std::optional<double> value;
    } realCases[] = {
        {"1000", 1000}, {"-6", -6},   {"0.5", 0.5}, {"1e3", 1000}, {"1.5E-1", 0.15}, {"1.", 1},
        {".5", 0.5},    {"nan", {}},  {"inf", {}},  {"-inf", {}},  {"1e400", {}},    {"0x1p3", {}},
        {"1e", {}},     {"--1", {}},  {"", {}},     {".", {}},     {"1,5", {}},      {"+1", {}},
    };
    // The doubles are compared exactly, so "1.5E-1" must give the same nearest double as the
    // literal 0.15.
    for (const auto& c : realCases)
        EXPECT_EQ(machine::parseReal(c.text, -1e9, 1e9), c.value) << c.text;
    // Well formed this time, but ten times the upper limit, so the range refuses it.
    EXPECT_EQ(machine::parseReal("1e10", -1e9, 1e9), std::nullopt);
}

}  // namespace
