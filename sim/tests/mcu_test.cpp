// The microcontroller: handshake timing and results, faults, the flash page
// commands through the exchange memory, and register-list replay.
#include <functional>

#include "card_fixture.h"

namespace simtest {
namespace {

// Exercises the card's microcontroller through its registers on simulated time. A test writes a
// command word, and run() polls status and failure each microsecond and boils what it saw down to
// a Timeline, whose times are compared exactly; this works because register accesses take no
// simulated time, only wait() does. Page data and register lists pass through the exchange memory,
// which must be filled before the command is written. Flash contents are also set and inspected
// directly on the card, so a page command can be checked from its far side.
constexpr uint32_t kStatus = reg::kMcu + reg::kMcuStatus;
constexpr uint32_t kFailure = reg::kMcu + reg::kMcuFailure;
constexpr uint32_t kCommand = reg::kMcu + reg::kMcuCommand;
// The simulated clock counts nanoseconds; this is one microsecond of it.
constexpr int64_t kUs = 1000;

// The command byte sits in bits 0-7 and the page number above it: page 0x400 with byte 0x10 gives
// 0x40010.
uint32_t pageCommand(uint32_t byte, uint32_t page) { return page << 8 | byte; }

// What a driver polling every microsecond sees of one command.
struct Timeline {
    // Times are in nanoseconds from the command write; -1 means the event was not seen during the
    // watch.
    int64_t firstAnswer = -1;    // status left 0xFFFFFFFF
    uint32_t answer = 0;         // status at that moment
    int64_t firstFailure = -1;   // failure register became non-zero
    int64_t completed = -1;      // status acknowledged with bit 1 clear
    uint32_t status = 0;         // at the end of the watch
    uint32_t failure = 0;
};

class McuTest : public CardTest {
protected:
    // Issues one command and samples both registers until watchNs has passed, the end included. A
    // watch shorter than the command leaves it running on the card when this returns.
    Timeline run(uint32_t word, int64_t watchNs)
    {
        Timeline t;
        // All ones marks "no answer yet". Without it the status left by an earlier command would
        // be taken for an answer at time 0.
        regs->user(kStatus, 0xFFFFFFFF);
        const int64_t t0 = now();
        regs->user(kCommand, word);
        // The acknowledgement repeats the command byte in bits 8-15 with bit 1 set: 0x40010
        // expects 0x1002, the page number being masked off.
        const uint32_t ack = (word & 0xFF) << 8 | 2;
        while (now() - t0 <= watchNs) {
            uint32_t s = regs->user(kStatus), f = regs->user(kFailure);
            int64_t at = now() - t0;
            if (t.firstAnswer < 0 && s != 0xFFFFFFFF) {
                t.firstAnswer = at;
                t.answer = s;
            }
            if (t.firstFailure < 0 && f != 0)
                t.firstFailure = at;
            // Completion counts only after a proper acknowledgement. A refusal answers 1, which
            // also has bit 1 clear, and must not pass for a finished command; a failed one,
            // 0x1001, does count as finished.
            if (t.completed < 0 && t.answer == ack && s != 0xFFFFFFFF && !(s & 2))
                t.completed = at;
            // Overwritten on each pass, so the last sample is what remains.
            t.status = s;
            t.failure = f;
            wait(kUs);
        }
        return t;
    }

    // The offset is in bytes while the data are 32-bit words, hence the step of 4.
    void writeExchange(uint32_t byteOffset, const std::vector<uint32_t>& words)
    {
        for (size_t i = 0; i < words.size(); ++i)
            regs->user(reg::kExchange + byteOffset + 4 * uint32_t(i), words[i]);
    }

    std::vector<uint8_t> patternPage(uint8_t seed)
    {
        std::vector<uint8_t> p(4096);
        // The sum wraps at 256, and neighbouring bytes differ: seed 3 gives 3, 10, 17, 24. Swapped
        // or shifted bytes within a word therefore show up.
        for (size_t i = 0; i < p.size(); ++i)
            p[i] = uint8_t(seed + i * 7);
        return p;
    }
};

TEST_F(McuTest, PageReadHandshakeTimeline)
{
    card->programFlashPage(0x400, patternPage(3));
    Timeline t = run(pageCommand(0x10, 0x400), 2'000 * kUs);
    EXPECT_EQ(t.firstAnswer, 8 * kUs);
    EXPECT_EQ(t.answer, 0x1002u);
    // 8 us to the acknowledgement plus 1500 us of page reading.
    EXPECT_EQ(t.completed, 1508 * kUs);
    EXPECT_EQ(t.status, 0x1000u);
    EXPECT_EQ(t.failure, 0u);
    EXPECT_EQ(t.firstFailure, -1);
    std::vector<uint8_t> page = patternPage(3);
    for (uint32_t i = 0; i < 4096; i += 4) {
        uint32_t expected;
        // The first flash byte lands in the low bits of the word: 3, 10, 17, 24 must read back as
        // 0x18110A03.
        std::memcpy(&expected, page.data() + i, 4);
        ASSERT_EQ(regs->user(reg::kExchange + i), expected) << i;
    }
    EXPECT_EQ(regs->user(reg::kMcu + reg::kMcuCommandsDone), 1u);
}

// One row: how to prepare the fresh card, what to send and how long to watch, then the Timeline
// expected, with -1 for events that must not be seen.
struct ResultCase {
    const char* name;
    std::function<void(sim::Card&)> setup;
    uint32_t word;
    int64_t watchNs;
    int64_t firstAnswer;
    uint32_t answer;
    int64_t firstFailure;
    int64_t completed;
    uint32_t status;
    uint32_t failure;
};

TEST_F(McuTest, CommandResults)
{
    auto none = [](sim::Card&) {};
    // Three patterns recur. A refusal answers 1 at 8 us and gives its failure code 40 us later,
    // with no completion. A failure is acknowledged normally and reports at 1508 us, status and
    // code together. Where the watch ends too early, the registers keep their last state:
    // 0xFFFFFFFF without an acknowledgement, 0x1002 during the work.
    const ResultCase cases[] = {
        {"unknown command", none, 0x33, 200 * kUs, 8 * kUs, 1, 48 * kUs, -1, 1, reg::kFailUnknownCommand},
        {"refusing", [](sim::Card& c) { c.setMcuFault(sim::McuFault::Refuse, 0x42); }, pageCommand(0x10, 0x400),
         200 * kUs, 8 * kUs, 1, 48 * kUs, -1, 1, 0x42},
        {"failing", [](sim::Card& c) { c.setMcuFault(sim::McuFault::Fail, 0x30); }, pageCommand(0x10, 0x400),
         2'000 * kUs, 8 * kUs, 0x1002, 1508 * kUs, 1508 * kUs, 0x1001, 0x30},
        {"silent", [](sim::Card& c) { c.setMcuFault(sim::McuFault::Silent); }, pageCommand(0x10, 0x400),
         10'000 * kUs, -1, 0, -1, -1, 0xFFFFFFFF, 0},
        {"page out of range", none, pageCommand(0x10, 0x800), 2'000 * kUs, 8 * kUs, 0x1002, 1508 * kUs, 1508 * kUs,
         0x1001, reg::kFailPageOutOfRange},
        {"slow acknowledgement",
         [](sim::Card& c) {
             sim::McuTiming t;
             t.acknowledgeNs = 5'000 * kUs;
             c.setMcuTiming(t);
         },
         pageCommand(0x10, 0x400), 3'000 * kUs, -1, 0, -1, -1, 0xFFFFFFFF, 0},
        {"slow work",
         [](sim::Card& c) {
             sim::McuTiming t;
             t.pageReadNs = 400'000 * kUs;
             c.setMcuTiming(t);
         },
         pageCommand(0x10, 0x400), 1'000 * kUs, 8 * kUs, 0x1002, -1, -1, 0x1002, 0},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new card for each case keeps a fault or timing from leaking into the next; setup has
        // to follow, since it changes this card.
        makeCard(sim::CardConfig{});
        c.setup(*card);
        Timeline t = run(c.word, c.watchNs);
        EXPECT_EQ(t.firstAnswer, c.firstAnswer);
        EXPECT_EQ(t.answer, c.answer);
        EXPECT_EQ(t.firstFailure, c.firstFailure);
        EXPECT_EQ(t.completed, c.completed);
        EXPECT_EQ(t.status, c.status);
        EXPECT_EQ(t.failure, c.failure);
    }
}

TEST_F(McuTest, FailedCommandLeavesTheExchangeMemoryAlone)
{
    card->programFlashPage(0x400, patternPage(9));
    // A marker in the first word; the programmed page would replace it with 0x1E171009.
    regs->user(reg::kExchange, 0x11111111);
    card->setMcuFault(sim::McuFault::Fail, 0x30, 1);
    run(pageCommand(0x10, 0x400), 2'000 * kUs);
    EXPECT_EQ(regs->user(reg::kExchange), 0x11111111u);
    // the fault was for one command only
    Timeline t = run(pageCommand(0x10, 0x400), 2'000 * kUs);
    EXPECT_EQ(t.status, 0x1000u);
    EXPECT_NE(regs->user(reg::kExchange), 0x11111111u);
}

TEST_F(McuTest, AnInjectedFailureWithoutACodeStillFails)
{
    // Code 0 would look like "no failure" in the register, so the card substitutes kFailInjected.
    card->setMcuFault(sim::McuFault::Fail, 0, 1);
    Timeline t = run(pageCommand(0x10, 0x400), 2'000 * kUs);
    EXPECT_EQ(t.status & reg::kMcuFailedBit, reg::kMcuFailedBit);
    EXPECT_EQ(regs->user(kFailure), reg::kFailInjected);
}

TEST_F(McuTest, WritingACommandClearsTheFailureRegister)
{
    // 100 us is enough, as the code of an unknown command appears at 48 us.
    run(0x33, 100 * kUs);
    ASSERT_EQ(regs->user(kFailure), reg::kFailUnknownCommand);
    regs->user(kCommand, pageCommand(0x10, 0x400));
    // Read with no wait in between: the write itself clears the register, not the acknowledgement
    // 8 us later.
    EXPECT_EQ(regs->user(kFailure), 0u);
}

TEST_F(McuTest, CommandWrittenWhileBusyRunsAfterTheCurrentOne)
{
    writeExchange(0, {0xCAFE0001});
    regs->user(kStatus, 0xFFFFFFFF);
    const int64_t t0 = now();
    // Written by hand, because run() has no way to issue a second command in the middle of its
    // watch.
    regs->user(kCommand, pageCommand(0x0A, 0x500));
    wait(1'000 * kUs);
    regs->user(kCommand, pageCommand(0x10, 0x501));
    // the write finishes at 30.008 ms, the read is acknowledged 8 us later
    wait(t0 + 30'008 * kUs - now());
    // The finished write's status can still be read here; the queued command replaces it only with
    // its own acknowledgement.
    EXPECT_EQ(regs->user(kStatus), 0x0A00u);
    wait(8 * kUs);
    EXPECT_EQ(regs->user(kStatus), 0x1002u);
    wait(1'500 * kUs);
    EXPECT_EQ(regs->user(kStatus), 0x1000u);
    // The low byte of 0xCAFE0001, so the page was written from the exchange memory before the read
    // overwrote it.
    EXPECT_EQ(card->flashPage(0x500)[0], 0x01);
    EXPECT_EQ(regs->user(reg::kExchange), 0xFFFFFFFFu);  // page 0x501 is erased
    EXPECT_EQ(card->stats().mcuCommands, 2u);
}

TEST_F(McuTest, PageWriteThenReadRoundTrip)
{
    std::vector<uint32_t> words(1024);
    // Each word carries its index, and the top byte tells it from the zeros written later.
    for (uint32_t i = 0; i < words.size(); ++i)
        words[i] = 0xA5000000 | i;
    writeExchange(0, words);
    Timeline w = run(pageCommand(0x0A, 0x401), 31'000 * kUs);
    EXPECT_EQ(w.completed, 30'008 * kUs);
    EXPECT_EQ(w.status, 0x0A00u);
    // Wiped so that the words found after the read must have come from flash and are not left over
    // from the write.
    writeExchange(0, std::vector<uint32_t>(1024, 0));
    run(pageCommand(0x10, 0x401), 2'000 * kUs);
    for (uint32_t i = 0; i < 1024; i += 97)
        EXPECT_EQ(regs->user(reg::kExchange + 4 * i), 0xA5000000u | i);
    // Byte 4 is the low byte of word 1, 0xA5000001.
    EXPECT_EQ(card->flashPage(0x401)[4], 0x01);
    // only the first half of the exchange memory reaches the flash
    regs->user(reg::kExchange + 4096, 0x77777777);
    // The first 4096 bytes still hold the image read from page 0x401, so page 0x402 receives the
    // same data.
    run(pageCommand(0x0A, 0x402), 31'000 * kUs);
    EXPECT_EQ(card->flashPage(0x402)[4], 0x01);
    // Still erased: the word placed at offset 4096 did not spill into the following page.
    EXPECT_EQ(card->flashPage(0x403)[0], 0xFF);
}

TEST_F(McuTest, RunningClockCountsMicroseconds)
{
    uint32_t a = regs->user(reg::kMcu + reg::kMcuClock);
    wait(250 * kUs);
    // Unsigned subtraction gives the right distance even if the counter wraps between the two
    // reads.
    EXPECT_EQ(regs->user(reg::kMcu + reg::kMcuClock) - a, 250u);
}

TEST_F(McuTest, PriorityAndClockControlRegistersAreReadWrite)
{
    regs->user(reg::kMcu + reg::kMcuPriorities, 0xFFFF0213);
    // The upper half of the written value is dropped.
    EXPECT_EQ(regs->user(reg::kMcu + reg::kMcuPriorities), 0x213u);
    regs->user(reg::kMcu + reg::kMcuClockControl, 0);
    EXPECT_EQ(regs->user(reg::kMcu + reg::kMcuClockControl), 0u);
    regs->user(reg::kMcu + reg::kMcuVersion, 5);
    // The version register ignores writes.
    EXPECT_EQ(regs->user(reg::kMcu + reg::kMcuVersion), 0x00010003u);
}

// A replayed list writes through the registers' own behaviour.
TEST_F(McuTest, RegisterListIsApplied)
{
    // A list is pairs of register address and value, closed by the terminator.
    writeExchange(0, {reg::kControl + reg::kCtlClockConfig, 15,       //
                      reg::kMcu + reg::kMcuPriorities, 0x013,         //
                      reg::kAmpOut + 0x1C, 841,                       //
                      reg::kMixer + 0x08, 0x000E1385,                 //
                      reg::kListTerminator});
    // The list command holds the entry count from bit 16, the format 3 in bits 8-15 and the byte
    // 0x14: four entries make 0x40314.
    Timeline t = run(4u << 16 | 3u << 8 | 0x14, 400 * kUs);
    // 8 us to acknowledge, 200 us fixed and 10 us per entry, 248 us here.
    EXPECT_EQ(t.completed, (8 + 200 + 4 * 10) * kUs);
    EXPECT_EQ(t.status, 0x1400u);
    // Replaying 15 into the clock configuration really switched the rate; it was not merely
    // stored.
    EXPECT_EQ(card->sampleRate(), 96000u);
    EXPECT_EQ(regs->user(reg::kMcu + reg::kMcuPriorities), 0x013u);
    EXPECT_EQ(regs->user(reg::kAmpOut + 0x1C), 841u);
    EXPECT_EQ(regs->user(reg::kMixer + 0x08), 0x000E1385u);
}

TEST_F(McuTest, EmptyListIsAccepted)
{
    // With a count of 0 the terminator is expected in the very first word.
    writeExchange(0, {reg::kListTerminator});
    Timeline t = run(3u << 8 | 0x14, 400 * kUs);
    EXPECT_EQ(t.status, 0x1400u);
    EXPECT_EQ(t.failure, 0u);
}

TEST_F(McuTest, BadListsAreRefusedWhole)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> exchange;
        uint32_t word;
        uint32_t failure;
    };
    // Each list opens with a valid write of 100 to this register. If entries were applied as they
    // are checked, that write would show even though a later entry is bad.
    const uint32_t amp = reg::kAmpIn + 0x0C;
    // A count of n needs 2n + 1 words. Count 1024 would need 2049, one more than the exchange
    // memory's 2048; with count 1 the terminator belongs in word 2, where the second case has 0.
    const Case cases[] = {
        {"format byte", {amp, 100, reg::kListTerminator}, 1u << 16 | 2u << 8 | 0x14, reg::kFailListFormat},
        {"no terminator", {amp, 100, 0}, 1u << 16 | 3u << 8 | 0x14, reg::kFailListTerminator},
        {"count beyond the exchange memory", {amp, 100, reg::kListTerminator}, 1024u << 16 | 3u << 8 | 0x14,
         reg::kFailListTooLong},
        {"entry in the exchange memory", {amp, 100, reg::kExchange + 8, 1, reg::kListTerminator},
         2u << 16 | 3u << 8 | 0x14, reg::kFailListEntry},
        {"entry on the command register", {amp, 100, kCommand, 0x10, reg::kListTerminator}, 2u << 16 | 3u << 8 | 0x14,
         reg::kFailListEntry},
        {"unaligned entry", {amp, 100, reg::kControl + 0x1D, 1, reg::kListTerminator}, 2u << 16 | 3u << 8 | 0x14,
         reg::kFailListEntry},
        {"entry past the BAR", {amp, 100, reg::kUserBarBytes, 1, reg::kListTerminator}, 2u << 16 | 3u << 8 | 0x14,
         reg::kFailListEntry},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeCard(sim::CardConfig{});
        writeExchange(0, c.exchange);
        Timeline t = run(c.word, 11'000 * kUs);
        // The list is acknowledged first and then fails: the command byte with bit 0 set.
        EXPECT_EQ(t.status, 0x1401u);
        EXPECT_EQ(t.failure, c.failure);
        EXPECT_EQ(regs->user(amp), 901u);  // nothing applied
    }
}

TEST_F(McuTest, ListOfTheLargestSizeFitsTheExchangeMemory)
{
    std::vector<uint32_t> list;
    // All entries write the same register, so the final 1022 proves that the last one was applied,
    // and applied last. With the terminator the list takes 2047 words.
    for (int i = 0; i < 1023; ++i) {
        list.push_back(reg::kControl + reg::kCtlScratch);
        list.push_back(uint32_t(i));
    }
    list.push_back(reg::kListTerminator);
    writeExchange(0, list);
    // 8 + 200 + 1023 * 10 = 10438 us, which fits in the 11 ms watch.
    Timeline t = run(1023u << 16 | 3u << 8 | 0x14, 11'000 * kUs);
    EXPECT_EQ(t.status, 0x1400u);
    EXPECT_EQ(regs->user(reg::kControl + reg::kCtlScratch), 1022u);
}

}  // namespace
}  // namespace simtest
