// The edit dialogue: its nine questions, what each changes on the card, and
// the stop after a failed step.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "test_support.h"

namespace cardtool::testing {
namespace {

// Stands before each question put to the chosen K1, but not before the question that chooses the
// card, nor before the value question that follows a GPO index.
const std::string kK1 = "Card n°0 (Ostrel-K1) | ";
const std::string kRefresh = "Press any key to refresh or 'q' to quit : ";

const std::string kRatePrompt = "Sample rate to apply ? [0-14 or 's' to skip or 'a' to abort] ";
const std::string kIntercardPrompt = "Inter-card status to apply ? [0-2 or 's' to skip or 'a' to abort] ";
const std::string kSourcePrompt = "Sync source clock to apply ? [0-4 or 's' to skip or 'a' to abort] ";
const std::string kGpoPrompt = "GPO index to set ? [0-1 or 's' to skip or 'a' to abort] ";
const std::string kValuePrompt = "Value to set ? [0-1 or 's' to skip or 'a' to abort] ";
const std::string kAsrcPrompt = "ASRC state to set ? [0-1 or 's' to skip or 'a' to abort] ";
const std::string kClipPrompt = "Clipping threshold to set ? [dB bits value or 's' to skip or 'a' to abort] ";
const std::string kResetPrompt = "Reset startup config ? ['y' for yes or 's' to skip or 'a' to abort] ";
const std::string kDescPrompt = "Display card description ? ['y' to yes or 's' to skip or 'a' to abort] ";
const std::string kStatusPrompt = "Display card status ? ['y' to yes or 's' to skip or 'a' to abort] ";

// The number before each colon is the answer to type: 12 applies 96000 Hz. Answer 14 applies no
// rate and releases the lock instead.
const std::string kRateOptions =
    " 0 :   8000 Hz\n 1 :  16000 Hz\n 2 :  32000 Hz\n 3 :  64000 Hz\n 4 : 128000 Hz\n 5 :  11025 Hz\n"
    " 6 :  22050 Hz\n 7 :  44100 Hz\n 8 :  88200 Hz\n 9 : 176400 Hz\n10 :  24000 Hz\n11 :  48000 Hz\n"
    "12 :  96000 Hz\n13 : 192000 Hz\n14 : Auto (Application defined - unlock)\n";
const std::string kIntercardOptions = " 0 : Master\n 1 :  Slave\n";
// These numbers are also the source codes the two dumps print, so "Current clock : 3" there means
// the internal clock.
const std::string kSourceOptions =
    " 0 : Wordclock input\n 1 : AES11 reference input\n 2 : Digital audio input\n 3 : Internal clock\n";
const std::string kAsrcOptions = " 0 : Off\n 1 : On\n";

// --- all nine skipped ------------------------------------------------------

TEST(CardtoolDialogue, SkippingEveryQuestionWalksAllNineAndChangesNothing)
{
    // The input is card 0, nine skips, an empty line to refresh, 'a' at the card question of the
    // second pass, and 'q' at the refresh prompt.
    auto m = startMachine({"k1-mic"});
    CardtoolRun run = runOn(*m, "0\n" + skips(9) + "\na\nq\n");
    ASSERT_EQ(run.status, 0);
    auto screens = splitScreens(run.out);
    // Two passes give three entries: the first holds what precedes the first screen, so screens[1]
    // is the pass with the dialogue and screens[2] the one after it.
    ASSERT_EQ(screens.size(), 3u);

    // The questions in their order, options first, each asked once.
    const std::string expected = "Which card do you want to edit ? [0-0 or 'a' to abort] " + kRateOptions + kK1 +
                                 kRatePrompt + kIntercardOptions + kK1 + kIntercardPrompt + kSourceOptions + kK1 +
                                 kSourcePrompt + kK1 + kGpoPrompt + kAsrcOptions + kK1 + kAsrcPrompt + kK1 +
                                 kClipPrompt + kK1 + kResetPrompt + kK1 + kDescPrompt + kK1 + kStatusPrompt +
                                 kRefresh;
    // The "+" closes the border of the last table. Matching from there to the refresh prompt
    // proves that nothing else is printed in between, and that skipping the GPO index skips its
    // value question too.
    EXPECT_TRUE(screens[1].ends_with("+\n\n" + expected)) << screens[1];

    // The second screen reads the card again, so equal rows mean that no setting shown there has
    // moved. Of the indicators only column 2, the clip threshold, is compared, not the meter
    // readings.
    for (const char* title : {"General Info", "Card Identity", "Sync Info", "Sync sources availability",
                              "Clock priority order", "Audio I/O", "GPIO", "CODEC"})
        EXPECT_EQ(tableOn(screens[2], title).rows, tableOn(screens[1], title).rows) << title;
    EXPECT_EQ(cell(tableOn(screens[2], "Channels Indicators"), 0, 2),
              cell(tableOn(screens[1], "Channels Indicators"), 0, 2));
}

// --- one question answered -------------------------------------------------

struct CellChange {
    // Together with the column this names one cell. Columns count from 0 and include "ID" and
    // "Model", so the first column particular to a table is 2.
    const char* table;
    size_t column;
    const char* value;  // on the next screen, row of card 0
};

// One run of the program: the questions before the chosen one are skipped, the answers are given,
// and the output and the next screen are checked.
struct AnswerCase {
    const char* name;
    // Also sets the number of skips: 4 puts three of them first. The GPO index and its value count
    // as one question, since a single 's' at the index passes both.
    int question;         // 1 to 9
    const char* answers;  // to that question, refused ones first
    const std::string* prompt;
    // One for each refused answer plus one for the accepted answer, so it shows which answers were
    // turned down.
    size_t prompts;       // times the prompt is printed
    // Only the beginning of what follows the last prompt is compared; the next question comes
    // after it.
    const char* printed;  // printed after the last answer
    std::vector<CellChange> changes;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of the type. Without
// it a failure would show the raw bytes of the case.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class CardtoolAnswer : public ::testing::TestWithParam<AnswerCase> {
};

// Refused answers show up as extra prompts, the accepted one as the text after the last prompt,
// and its effect as cells of the following screen.
TEST_P(CardtoolAnswer, AcceptsOnlyItsAnswersAndChangesTheCard)
{
    // Question 9 needs no empty line: the 'a' sent after its answers already lands on the refresh
    // prompt and starts the second pass.
    const AnswerCase& c = GetParam();
    auto m = startMachine({"k1-mic"});
    // The answered question, then 'a' at the next one (the refresh prompt
    // after the last), then a second screen.
    std::string input = "0\n" + skips(c.question - 1) + c.answers + "a\n" + (c.question == 9 ? "" : "\n") + "a\nq\n";
    CardtoolRun run = runOn(*m, input);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(countOf(run.out, *c.prompt), c.prompts) << run.out;
    size_t last = run.out.rfind(*c.prompt);
    // Has to stop the test here: npos plus the prompt's size would wrap round to a small offset,
    // and the comparison below would look at unrelated text.
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(run.out.substr(last + c.prompt->size(), std::strlen(c.printed)), c.printed);

    // The last screen belongs to the second pass, whose tables are built after the change; the
    // first pass printed its tables before asking anything.
    std::string screen = splitScreens(run.out).back();
    // A case with no cell changes is judged by its prompts and printed text alone.
    for (const CellChange& change : c.changes)
        EXPECT_EQ(cell(tableOn(screen, change.table), 0, change.column), change.value) << change.table;
}

// In RateByTwoDigits "1x", "15", an empty line and "x" are refused and "12" is taken, which makes
// five prompts. GpoIndex refuses "2" and "x", takes index 1 and then sends 1 as the value, so the
// outputs read "|0|1|". GpoValue takes index 0, refuses "2" and an empty line, and sets 1, giving
// "|1|0|". SyncSource refuses 4 and 9; choosing source 0 puts the word clock first and the
// internal clock in both places after it.
INSTANTIATE_TEST_SUITE_P(
    Questions, CardtoolAnswer,
    ::testing::Values(
        AnswerCase{"RateByTwoDigits", 1, "1x\n15\n\nx\n12\n", &kRatePrompt, 5,
                   "-- Setting card sample rate to 96000 Hz...\nDone - sample rate is set!\nNew sample rate : 96000\n",
                   {{"Sync Info", 2, "96000(Locked)"}}},
        AnswerCase{"RateByOneDigit", 1, "7\n", &kRatePrompt, 1,
                   "-- Setting card sample rate to 44100 Hz...\nDone - sample rate is set!\nNew sample rate : 44100\n",
                   {{"Sync Info", 2, "44100(Locked)"}}},
        AnswerCase{"Intercard", 2, "2\n5\n1\n", &kIntercardPrompt, 3, "-- Setting card inter-card status to Slave...\n",
                   {}},
        AnswerCase{"SyncSource", 3, "4\n9\n0\n", &kSourcePrompt, 3,
                   "-- Setting sync current clock to Wordclock input...\n",
                   {{"Clock priority order", 2, "Wordclock input"},
                    {"Clock priority order", 3, "Internal clock"},
                    {"Clock priority order", 4, "Internal clock"}}},
        AnswerCase{"GpoIndex", 4, "2\nx\n1\n1\n", &kGpoPrompt, 3, kValuePrompt.c_str(),
                   {{"GPIO", 5, "|0|1|"}}},
        AnswerCase{"GpoValue", 4, "0\n2\n\n1\n", &kValuePrompt, 3, kAsrcOptions.c_str(), {{"GPIO", 5, "|1|0|"}}},
        // 's' at the value sets nothing and goes on to the next question.
        AnswerCase{"GpoValueSkipped", 4, "0\ns\n", &kValuePrompt, 1, kAsrcOptions.c_str(), {{"GPIO", 5, "|0|0|"}}},
        AnswerCase{"AsrcOn", 5, "2\n1\n", &kAsrcPrompt, 2, "Done\n", {{"CODEC", 2, "On"}}},
        AnswerCase{"ClipThreshold", 6, "-6.5\n", &kClipPrompt, 1, "Done\n",
                   {{"Channels Indicators", 2, "-6.50"}}},
        AnswerCase{"ResetStartupConfig", 7, "n\n\ny\n", &kResetPrompt, 3, "Startup config reseted\n", {}},
        AnswerCase{"Description", 8, "n\ny\n", &kDescPrompt, 2, "Card description:\n\tCard index         : 0\n", {}},
        AnswerCase{"Status", 9, "x\ny\n", &kStatusPrompt, 2, "Card status:\n\tCard index         : 0\n", {}}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// Three passes: the first applies 96000 Hz, the second answers 14, and the third only shows the
// result. In the first two, 'a' leaves the dialogue at the inter-card question and the empty line
// refreshes.
TEST(CardtoolDialogue, UnlockKeepsTheRateAndDropsTheLock)
{
    auto m = startMachine({"k1"});
    CardtoolRun run = runOn(*m, "0\n12\na\n\n0\n14\na\n\na\nq\n");
    ASSERT_EQ(run.status, 0);
    auto screens = splitScreens(run.out);
    ASSERT_EQ(screens.size(), 4u);
    // The tables of a pass come before its dialogue, so this entry still shows the lock set in the
    // first pass, and further down holds the messages of the unlock.
    EXPECT_EQ(cell(tableOn(screens[2], "Sync Info"), 0, 2), "96000(Locked)");
    EXPECT_NE(screens[2].find(kRatePrompt +
                              "-- Setting card sample rate to 0 Hz...\nDone - sample rate is unset !\n"
                              "New sample rate : 96000\n"),
              std::string::npos)
        << screens[2];
    // Only the lock has gone: the message names 0 Hz, but the card goes on at 96000.
    EXPECT_EQ(cell(tableOn(screens[3], "Sync Info"), 0, 2), "96000(Unlocked)");
}

// --- the two dumps ---------------------------------------------------------

unsigned long hex(const std::string& text) { return std::stoul(text, nullptr, 16); }

// The argument is the source code as printed, not its name. EXT1 is fixed as available and locked,
// so a test using this block must first put a signal on that source, as both callers do with "sync
// 0 1 96000".
std::string clocksBlock(const char* current)
{
    return std::string("\tClocks :\n\t\tCurrent clock   : ") + current +
           "\n"
           "\t\tEXT0 clock name : Wordclock input\n\t\tEXT0 available? : 0\n\t\tEXT0 locked?    : 0\n"
           "\t\tEXT1 clock name : AES11 reference input\n\t\tEXT1 available? : 1\n\t\tEXT1 locked?    : 1\n"
           "\t\tEXT2 clock name : Digital audio input\n\t\tEXT2 available? : 0\n\t\tEXT2 locked?    : 0\n";
}

// Serial number and build number are chosen in the card's spec. The ids and unit values are taken
// from the tables of the same run, so the test holds no copy of them.
TEST(CardtoolDialogue, DescriptionPrintsTheCardsIdentityHexadecimalUpToTheUnits)
{
    auto m = startMachine({"k1-mic,serial=987654321,fpga=305"});
    m->control("sync 0 1 96000");
    // Seven skips lead to question 8. After its 'y', 's' passes the status question and 'q'
    // answers the refresh prompt.
    CardtoolRun run = runOn(*m, "0\n" + skips(7) + "y\ns\nq\n");
    ASSERT_EQ(run.status, 0);
    std::string screen = splitScreens(run.out).back();
    // The same values as the tables show, printed the description's way.
    std::string pci = cell(tableOn(screen, "General Info"), 0, 4);  // vendor:device-subvendor:subsystem
    Table units = tableOn(screen, "Card Identity");
    // The PCI cell has four digits per id with one separator between them, so the ids start at 0,
    // 5, 10 and 15. The description pads with spaces instead of zeros: "0042" in the table becomes
    // "  42" here.
    char ids[256];
    std::snprintf(ids, sizeof ids,
                  "\t\tCard PCI DEVICE ID     : %4lx\n\t\tCard PCI VENDOR ID     : %4lx\n"
                  "\t\tCard PCI SUB VENDOR ID : %4lx\n\t\tCard PCI SUB SYSTEM ID : %4lx\n",
                  hex(pci.substr(5, 4)), hex(pci.substr(0, 4)), hex(pci.substr(10, 4)), hex(pci.substr(15, 4)));
    char hw[512];
    // The description lists the units in another order than the table, hence columns 3, 4, 2, 6, 5
    // and 7. hex() accepts the "0x" and the leading zeros, and %lx drops both: "0x0000001a"
    // becomes "1a".
    std::snprintf(hw, sizeof hw,
                  "\tHw units :\n\t\tAmpli in unit     : %lx\n\t\tAmpli out unit    : %lx\n"
                  "\t\tControl unit      : %lx\n\t\tDesign unit       : %lx\n\t\tMixer unit        : %lx\n"
                  "\t\tProc unit         : %lx\n",
                  hex(cell(units, 0, 3)), hex(cell(units, 0, 4)), hex(cell(units, 0, 2)), hex(cell(units, 0, 6)),
                  hex(cell(units, 0, 5)), hex(cell(units, 0, 7)));
    // Ends with the next question's prompt, so any extra line after the clocks would fail the
    // match. The single space after "Card PCI infos :" and its line end is part of the output.
    const std::string expected = "Card description:\n"
                                 "\tCard index         : 0\n"
                                 "\tCard code          : 2\n"
                                 "\tCard name          : Ostrel-K1\n"
                                 "\tCard serial number : 987654321\n"
                                 "\tCard PCI infos :\n " +
                                 std::string(ids) +
                                 "\tCard audio IOs :\n"
                                 "\t\tInputs :\n"
                                 "\t\t\tNumber of analog : 2\n\t\t\tNumber of AES3   : 2\n"
                                 "\t\t\tNumber of MADI   : 0\n\t\t\ttotal : 4\n"
                                 "\t\tOutputs :\n"
                                 "\t\t\tNumber of analog : 2\n\t\t\tNumber of AES3   : 2\n"
                                 "\t\t\tNumber of MADI   : 0\n\t\t\ttotal : 4\n"
                                 "\tGPIO :\n\t\tNumber of GPI : 2\n\t\tNumber of GPO : 2\n" +
                                 std::string(hw) + "\t\tFPGA build number : 305\n" + clocksBlock("3") + kK1 +
                                 kStatusPrompt;
    EXPECT_NE(run.out.find(kDescPrompt + expected), std::string::npos) << run.out;
}

// Mixes state set from the machine's side with state set by earlier answers of the same dialogue,
// and expects the status to show both.
TEST(CardtoolDialogue, StatusPrintsTheStateRecord)
{
    auto m = startMachine({"k1,serial=4242"});
    m->control("sync 0 1 96000");
    m->control("gpi 0 0 1");
    // GPO 1 on, ASRC on, then the status.
    CardtoolRun run = runOn(*m, "0\n" + skips(3) + "1\n1\n1\n" + skips(3) + "y\nq\n");
    ASSERT_EQ(run.status, 0);
    // There is one pass, so its tables were printed before the answers. The latency can still be
    // taken from them, as the answers change only a GPO and the ASRC.
    std::string first = splitScreens(run.out).back();
    std::string latency = cell(tableOn(first, "Sync Info"), 0, 4);
    // Keeps the sample count alone: a cell reading "64 - 1.3" is cut at its first space and leaves
    // "64".
    latency = latency.substr(0, latency.find(' '));
    // The rate stays 48000 although EXT1 carries 96000, because the current clock is 3, the
    // internal one. The priorities are source codes as well: internal clock, word clock, then
    // AES11. The second GPO and the ASRC are on only because the record is read after those
    // answers.
    const std::string expected = "Card status:\n"
                                 "\tCard index         : 0\n"
                                 "\tCard code          : 2\n"
                                 "\tCard name          : Ostrel-K1\n"
                                 "\tCard serial number : 4242\n"
                                 "\tCard sample rate   : 48000\n"
                                 "\tCard latency       : " +
                                 latency + "\n" + clocksBlock("3") +
                                 "\tClocks priorities:\n\t\tP0 : 3\n\t\tP1 : 0\n\t\tP2 : 1\n"
                                 "\tGPIO states :\n\t\tGPI : |1|0|\n\t\tGPO : |0|1|\n"
                                 "\tASRC : 1\n" +
                                 kRefresh;
    EXPECT_NE(run.out.find(kStatusPrompt + expected), std::string::npos) << run.out;
}

// --- a failed step ends the dialogue ---------------------------------------

struct FailureCase {
    // Also becomes the last part of the test's name, so it must be unique and made of letters,
    // digits or underscores.
    const char* name;
    const char* card;                   // --card spec of the one card
    std::vector<std::string> controls;  // sent to the machine before the run
    const char* answers;                // after "0\n", up to the failing step
    const char* error;                  // printed by the failing step
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class CardtoolFailedStep : public ::testing::TestWithParam<FailureCase> {
};

// The answers lead to one step that the card refuses, and the run must still end with exit status
// 0 after 'q'.
TEST_P(CardtoolFailedStep, StopsTheDialogueAtOnce)
{
    const FailureCase& c = GetParam();
    auto m = startMachine({c.card});
    // A card that had not started could make a step fail for another reason than the one under
    // test.
    ASSERT_TRUE(allCardsStarted(*m)) << m->control("cards");
    // rfind with position 0 matches only at the start, so a reply counts as refused when it begins
    // with "error", not when it contains the word.
    for (const std::string& control : c.controls)
        EXPECT_EQ(m->control(control).rfind("error", 0), std::string::npos) << control;
    // Only 'q' follows the failing step. If another question were asked, it would receive that
    // 'q', and the output would not end with the error and the refresh prompt.
    CardtoolRun run = runOn(*m, "0\n" + std::string(c.answers) + "q\n");
    ASSERT_EQ(run.status, 0) << run.err;
    // The failing step's message, then straight to the refresh prompt:
    // no later question is asked.
    EXPECT_TRUE(run.out.ends_with(std::string(c.error) + kRefresh)) << run.out;
}

// SampleRate needs two passes: two skips, source 0, 'a' and an empty line, then card 0 again with
// rate 12. The other cases fail in the first pass, and their skips count the questions before the
// failing one: six for the reset, four for the ASRC, seven for the description.
INSTANTIATE_TEST_SUITE_P(
    Steps, CardtoolFailedStep,
    ::testing::Values(
        // Word clock first (first pass), then a card that follows its word
        // clock refuses another rate (second pass).
        FailureCase{"SampleRate", "k1", {"sync 0 0 44100"}, "s\ns\n0\na\n\n0\n12\n",
                    "-- Setting card sample rate to 96000 Hz...\nERROR - Sample rate not set!\n"},
        FailureCase{"ResetStartupConfig", "k1", {"fault 0 flash fail"}, "s\ns\ns\ns\ns\ns\ny\n",
                    "ERROR - Cannot reset startup config\n"},
        // The 64-channel card has no converter, no meters and no clock
        // states, and takes none of the K1's rates below 44100.
        FailureCase{"MadiSampleRate", "madi", {}, "0\n",
                    "-- Setting card sample rate to 8000 Hz...\nERROR - Sample rate not set!\n"},
        FailureCase{"MadiAsrc", "madi", {}, "s\ns\ns\ns\n1\n", "ERROR - Cannot set ASRC state\n"},
        FailureCase{"MadiClipThreshold", "madi", {}, "s\ns\ns\ns\ns\n-3\n", "ERROR - Cannot set CLIP threshold\n"},
        FailureCase{"MadiDescription", "madi", {}, "s\ns\ns\ns\ns\ns\ns\ny\n",
                    "ERROR - Cannot get card description\n"},
        FailureCase{"MadiStatus", "madi", {}, "s\ns\ns\ns\ns\ns\ns\ns\ny\n", "ERROR - Cannot get card status\n"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The upper bound is the count minus one, printed as a signed number: a count of 0 gives -1, and
// the range reads "0--1".
TEST(CardtoolDialogue, CardWithoutGpoAsksWithASignedBound)
{
    auto m = startMachine({"madi"});
    // Some cards may need time to start, so the test first makes sure that this one has.
    ASSERT_TRUE(allCardsStarted(*m)) << m->control("cards");
    // No index is below a count of 0: only 's' and 'a' leave the question.
    CardtoolRun run = runOn(*m, "0\ns\ns\ns\n0\ns\na\nq\n");
    // After the card and three skips, "0" is refused at the GPO question and 's' passes it; 'a'
    // then leaves at the ASRC question and 'q' quits.
    ASSERT_EQ(run.status, 0);
    const std::string prompt =
        "Card n°0 (Ostrel-MADI) | GPO index to set ? [0--1 or 's' to skip or 'a' to abort] ";
    // Two prompts side by side show that the refused index printed no message, and the ASRC
    // options after them show that no value was asked for.
    EXPECT_NE(run.out.find(prompt + prompt + kAsrcOptions), std::string::npos) << run.out;
}

}  // namespace
}  // namespace cardtool::testing
