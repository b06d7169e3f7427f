// The screen of tables: no card, one card, two cards, and the refresh loop.
#include <regex>

#include "test_support.h"

namespace cardtool::testing {
namespace {

using machine::testing::MachineProcess;

// Compared with ends_with, so what a screen shows ahead of the version line is left open. The
// version comes from a macro through an inline function, so this constant depends on no other
// static object being built first.
const std::string kNoCardEnd =
    "API version: " + apiVersionText() + "\n\n\t\t##### No Ostrel cards were found in the system. #####\n\n";

// regex_match must cover the whole text, so the patterns need no anchors: "305a" fails "[0-9]+".
bool matches(const std::string& text, const char* pattern) { return std::regex_match(text, std::regex(pattern)); }

// --- no card ---------------------------------------------------------------

TEST(CardtoolNoCard, NoMachineMeansNoCardAndNothingIsAsked)
{
    // Answers are supplied although none should be read. If a prompt did appear, it would go on to
    // the next step and leave its text in the output.
    CardtoolRun run = runCardtool("/tmp/cardtool-test-no-such-machine.sock", "0\ns\nq\n");
    EXPECT_EQ(run.status, 0);
    auto screens = splitScreens(run.out);
    // splitScreens gives one piece more than there are clear sequences, so two pieces mean exactly
    // one screen was drawn.
    ASSERT_EQ(screens.size(), 2u) << run.out;
    EXPECT_EQ(screens[0], "");
    EXPECT_TRUE(screens[1].ends_with(kNoCardEnd)) << screens[1];
    // The card prompt contains a question mark and the refresh prompt does not. The refresh prompt
    // is ruled out by the ends_with check above, since it would follow the message.
    EXPECT_EQ(run.out.find('?'), std::string::npos) << "a prompt was printed:\n" << run.out;
    EXPECT_EQ(run.err, "");
}

TEST(CardtoolNoCard, MachineWithoutCards)
{
    // Here a machine does answer, but with an empty card list. The ending must be the same as when
    // nothing is found at the socket path.
    auto m = startMachine({});
    CardtoolRun run = runOn(*m, "0\nq\n");
    EXPECT_EQ(run.status, 0);
    auto screens = splitScreens(run.out);
    ASSERT_EQ(screens.size(), 2u) << run.out;
    EXPECT_TRUE(screens[1].ends_with(kNoCardEnd)) << screens[1];
    EXPECT_EQ(run.out.find("Which card"), std::string::npos);
}

// --- one card --------------------------------------------------------------

class CardtoolOneCard : public ::testing::Test {
protected:
    // The machine and its single run are shared by the whole suite. gtest builds a new fixture
    // object for each test, so the shared objects must be static, and the tests only read them.
    static void SetUpTestSuite()
    {
        machine_ = startMachine({"k1-mic,serial=987654321,fpga=305,in0=sine:1000:-6,in1=sine:440:-12,"
                                 "in3=sine:1000:-20"})
                       .release();
        // Both commands must come before the run, as its output is captured once. They set up the
        // "|0|1|" in the GPIO table and the AES11 source locked at 96000.
        machine_->control("gpi 0 1 1");
        machine_->control("sync 0 1 96000");
        // "a" aborts the card prompt and "q" quits at the refresh prompt, so the run draws one
        // screen and edits nothing.
        run_ = new CardtoolRun(runOn(*machine_, "a\nq\n"));
        auto screens = splitScreens(run_->out);
        // splitScreens returns at least one element, so back() and front() are valid even for
        // empty output. Without a clear sequence both would be the same text.
        screen_ = new std::string(screens.back());
        before_ = new std::string(screens.front());
    }
    // The suite owns these raw pointers: the machine was released from its unique_ptr and the
    // other three came from new.
    static void TearDownTestSuite()
    {
        delete machine_;
        delete run_;
        delete screen_;
        delete before_;
    }
    const std::string& screen() const { return *screen_; }

    static MachineProcess* machine_;
    static CardtoolRun* run_;
    static std::string* screen_;
    static std::string* before_;
};
MachineProcess* CardtoolOneCard::machine_;
CardtoolRun* CardtoolOneCard::run_;
std::string* CardtoolOneCard::screen_;
std::string* CardtoolOneCard::before_;

TEST_F(CardtoolOneCard, ScreenHasTheTenTablesInOrderAndNoReadFailed)
{
    EXPECT_EQ(run_->status, 0);
    EXPECT_EQ(*before_, "") << "messages before the screen";
    EXPECT_NE(screen().find("API version: " + apiVersionText() + "\n\n\tGeneral Info :\n+"), std::string::npos);
    // Each search starts just past the previous heading, which enforces the order. It also makes
    // the repeated "Channels Indicators" need two separate tables, because one heading cannot be
    // found twice.
    size_t at = 0;
    for (const char* title : {"General Info", "Card Identity", "Sync Info", "Sync sources availability",
                              "Clock priority order", "Audio I/O", "GPIO", "CODEC", "Channels Indicators",
                              "Channels Indicators"}) {
        size_t next = screen().find("\t" + std::string(title) + " :\n", at);
        ASSERT_NE(next, std::string::npos) << title << " missing or out of order";
        at = next + 1;
    }
    // The two prompts stand side by side because the answer and its line end go to standard input
    // and do not appear in the captured output.
    EXPECT_TRUE(screen().ends_with("+\n\nWhich card do you want to edit ? [0-0 or 'a' to abort] "
                                   "Press any key to refresh or 'q' to quit : "))
        << screen();
}

TEST_F(CardtoolOneCard, GeneralInfo)
{
    Table t = tableOn(screen(), "General Info");
    EXPECT_EQ(t.header, (std::vector<std::string>{"ID", "Model", "Options", "Serial Number", "PCI IDs", "Bus number"}));
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_EQ(cell(t, 0, 0), "0");
    EXPECT_EQ(cell(t, 0, 1), "Ostrel-K1");
    EXPECT_EQ(cell(t, 0, 2), "MIC");
    EXPECT_EQ(cell(t, 0, 3), "987654321");
    std::string pci = cell(t, 0, 4);
    // The fixed widths put the last group at offset 15: three groups of four digits and three
    // separators. This has to be an ASSERT, since substr and stoul below rely on that form. A last
    // group of 0040 is 64, and 64 >> 5 gives 2.
    ASSERT_TRUE(matches(pci, "[0-9a-f]{4}:[0-9a-f]{4}-[0-9a-f]{4}:[0-9a-f]{4}")) << pci;
    // The model code sits in the subsystem id: bits 5 to 10 give 2, the K1.
    EXPECT_EQ((std::stoul(pci.substr(15), nullptr, 16) >> 5) & 0x3F, 2u) << pci;
    EXPECT_TRUE(matches(cell(t, 0, 5), "[0-9]+")) << cell(t, 0, 5);
}

TEST_F(CardtoolOneCard, CardIdentity)
{
    Table t = tableOn(screen(), "Card Identity");
    EXPECT_EQ(t.header, (std::vector<std::string>{"ID", "Model", "Control", "Ampli In", "Ampli Out", "Mixer",
                                                  "Design", "µBlaze", "Build", "Boot"}));
    ASSERT_EQ(t.rows.size(), 1u);
    // Columns 2 to 7 run from Control to µBlaze. Only their form is fixed here, so the test does
    // not depend on particular version values.
    for (size_t c = 2; c <= 7; ++c)
        EXPECT_TRUE(matches(cell(t, 0, c), "0x[0-9a-f]{8}")) << t.header[c] << ": " << cell(t, 0, c);
    // The build number is the fpga=305 passed when the machine was started.
    EXPECT_EQ(cell(t, 0, 8), "305");
    EXPECT_EQ(cell(t, 0, 9), "User");
    // "µBlaze" is one character per letter: the borders line up.
    EXPECT_NE(t.text.find("| Design     | µBlaze     | Build | Boot |\n"), std::string::npos) << t.text;
}

TEST_F(CardtoolOneCard, SyncInfo)
{
    Table t = tableOn(screen(), "Sync Info");
    EXPECT_EQ(t.header, (std::vector<std::string>{"ID", "Model", "Internal sample rate\n(Hz)", "Inter-card sync",
                                                  "Hardware latency\n(samples - ms)"}));
    ASSERT_EQ(t.rows.size(), 1u);
    // The 96000 on the AES11 input does not show up here: the card runs on its internal clock, so
    // the rate stays at 48000.
    EXPECT_EQ(cell(t, 0, 2), "48000(Unlocked)");
    // The driver knows no inter-card sync: the API names the status unknown.
    EXPECT_EQ(cell(t, 0, 3), "Unknown intercard status");
    // 16 samples at 48 kHz: a third of a millisecond, one decimal.
    EXPECT_EQ(cell(t, 0, 4), "16 - 0.3");
}

TEST_F(CardtoolOneCard, SyncSourcesAvailability)
{
    Table t = tableOn(screen(), "Sync sources availability");
    EXPECT_EQ(t.header, (std::vector<std::string>{"ID", "Current card clock", "Wordclock input",
                                                  "AES11 reference input", "Digital audio input", "Internal clock"}));
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_EQ(cell(t, 0, 0), "0");
    // The two blanks before the rate are part of the expected text. The parser removes the one
    // blank after the bar and the padding on the right, but keeps any further indentation.
    EXPECT_EQ(cell(t, 0, 1), "Internal clock\n  (48000)");
    EXPECT_EQ(cell(t, 0, 2), "No signal detected\n  Not locked (0)");
    EXPECT_EQ(cell(t, 0, 3), "Signal detected\n  Locked (96000)");
    EXPECT_EQ(cell(t, 0, 4), "No signal detected\n  Not locked (0)");
    EXPECT_EQ(cell(t, 0, 5), "Signal detected\n  Locked (48000)");
}

TEST_F(CardtoolOneCard, ClockPriorityOrder)
{
    Table t = tableOn(screen(), "Clock priority order");
    EXPECT_EQ(t.header, (std::vector<std::string>{"ID", "Model", "Clock priority n.0", "Clock priority n.1",
                                                  "Clock priority n.2"}));
    ASSERT_EQ(t.rows.size(), 1u);
    // A fresh card: internal clock first, then word clock and AES11.
    EXPECT_EQ(t.rows[0], (std::vector<std::string>{"0", "Ostrel-K1", "Internal clock", "Wordclock input",
                                                   "AES11 reference input"}));
}

TEST_F(CardtoolOneCard, AudioIoGpioAndCodec)
{
    Table io = tableOn(screen(), "Audio I/O");
    EXPECT_EQ(io.header,
              (std::vector<std::string>{"ID", "Model", "Global I/O", "Analog I/O", "AES/EBU I/O", "MADI I/O"}));
    ASSERT_EQ(io.rows.size(), 1u);
    // The global count is the sum of the kinds: two analog and two AES/EBU channels make 4/4, with
    // no MADI.
    EXPECT_EQ(io.rows[0], (std::vector<std::string>{"0", "Ostrel-K1", "4/4", "2/2", "2/2", "0/0"}));

    Table gpio = tableOn(screen(), "GPIO");
    EXPECT_EQ(gpio.header,
              (std::vector<std::string>{"ID", "Model", "GPI Amount", "GPI Status", "GPO Amount", "GPO Status"}));
    ASSERT_EQ(gpio.rows.size(), 1u);
    // Input 1 is on because of the "gpi 0 1 1" command in the suite's setup; the other lines were
    // left alone and read 0.
    EXPECT_EQ(gpio.rows[0], (std::vector<std::string>{"0", "Ostrel-K1", "2", "|0|1|", "2", "|0|0|"}));

    Table codec = tableOn(screen(), "CODEC");
    // The raw text is compared here, not only the cells, which also fixes borders and padding. The
    // Model column has 11 dashes: nine characters of "Ostrel-K1" plus a blank on either side.
    EXPECT_EQ(codec.text,
              "+----+-----------+------+\n"
              "| ID | Model     | ASRC |\n"
              "+----+-----------+------+\n"
              "| 0  | Ostrel-K1 | Off  |\n"
              "+----+-----------+------+\n");
}

// The lines of one indicator cell, each checked for its form.
std::vector<std::string> indicatorLines(const std::string& cellText, const std::string& name, const char* bar)
{
    // The checks are EXPECTs because a gtest ASSERT cannot be used in a function that returns a
    // value. The result may therefore have any number of lines, and a caller that indexes it must
    // check the size first.
    std::vector<std::string> lines;
    std::istringstream in(cellText);
    // A level has two decimals or is "-inf". `bar` is inserted as regex text, so callers pass the
    // pipe escaped. With the name "IN" and a plain bar, "IN0 -9.01|-6.00|0" fits the form.
    const std::string level = "(-?[0-9]+\\.[0-9]{2}|-inf)";
    std::regex form(name + "[0-3] " + level + bar + level + "\\|[01]");
    for (std::string line; std::getline(in, line);) {
        EXPECT_TRUE(std::regex_match(line, form)) << "'" << line << "'";
        lines.push_back(line);
    }
    EXPECT_EQ(lines.size(), 4u) << cellText;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].starts_with(name + std::to_string(i) + " ")) << lines[i];
    return lines;
}

// The peak of one line: the text between the last two bars.
std::string peakOf(const std::string& line)
{
    // In "IN1 -15.01|-12.00|0" the last bar is at 17 and the one before it at 10, so six
    // characters from 11 are taken: "-12.00". The line needs two bars, as the form in
    // indicatorLines demands. The leading blank of an output line is dropped.
    size_t last = line.rfind('|');
    size_t before = line.rfind('|', last - 1);
    std::string peak = line.substr(before + 1, last - before - 1);
    return peak[0] == ' ' ? peak.substr(1) : peak;
}

TEST_F(CardtoolOneCard, InputAndRecordingIndicators)
{
    // Two tables share this title; occurrence 0 is the one with the input and recording meters.
    Table t = tableOn(screen(), "Channels Indicators", 0);
    EXPECT_EQ(t.header, (std::vector<std::string>{"ID", "Model", "Clip threshold", "VU|PEAK|CLIP (PRE FADER)",
                                                  "VU|PEAK|CLIP (POST FADER)", "VU|PEAK|CLIP (PRE FADER)",
                                                  "VU|PEAK|CLIP (POST FADER)"}));
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_TRUE(matches(cell(t, 0, 2), "-?[0-9]+\\.[0-9]{2}")) << cell(t, 0, 2);
    auto pre = indicatorLines(cell(t, 0, 3), "IN", "\\|");
    auto post = indicatorLines(cell(t, 0, 4), "IN", "\\|");
    indicatorLines(cell(t, 0, 5), "REC", "\\|");
    indicatorLines(cell(t, 0, 6), "REC", "\\|");
    // Stops the test before the indexing below, since indicatorLines reports a wrong line count
    // but carries on.
    ASSERT_EQ(pre.size(), 4u);
    // The sines on inputs 0, 1 and 3 peak at their level; input 2 is silent.
    EXPECT_EQ(peakOf(pre[0]), "-6.00");
    EXPECT_EQ(peakOf(pre[1]), "-12.00");
    // The setup gave this input no sine, and silence is printed as "-inf".
    EXPECT_EQ(peakOf(pre[2]), "-inf");
    EXPECT_EQ(peakOf(pre[3]), "-20.00");
    // Every line ends with a line end, so the cell is one line taller.
    EXPECT_NE(t.text.find("IN3 "), std::string::npos);
    // Searched in the raw text because the parser drops blank lines at the end of a cell, so the
    // parsed cell cannot show this one.
    EXPECT_NE(t.text.find("|    |           |                |                          |"), std::string::npos)
        << t.text;
}

TEST_F(CardtoolOneCard, PlaybackAndOutputIndicators)
{
    // Occurrence 1 is the second table with this title, the one with the playback and output
    // meters.
    Table t = tableOn(screen(), "Channels Indicators", 1);
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_EQ(t.header.size(), 7u);
    indicatorLines(cell(t, 0, 3), "PLAY", "\\|");
    indicatorLines(cell(t, 0, 4), "PLAY", "\\|");
    // The output lines have a blank after the bar between VU and peak.
    indicatorLines(cell(t, 0, 5), "OUT", "\\| ");
    // The blank belongs only to the bar between VU and peak; the bar before the clip flag is the
    // same as in the other tables.
    indicatorLines(cell(t, 0, 6), "OUT", "\\| ");
}

// --- two cards -------------------------------------------------------------

TEST(CardtoolTwoCards, EveryTableHasOneRowPerCardInOrder)
{
    // The cards differ in option, serial number, build and boot image, so swapped rows or values
    // read from the wrong card would show.
    auto m = startMachine({"k1-mic,serial=111111", "k1,serial=222222,factory,fpga=77"});
    // This sets input 0 of card 1, so only the second GPIO row may change, to "|1|0|".
    m->control("gpi 1 0 1");
    CardtoolRun run = runOn(*m, "a\nq\n");
    ASSERT_EQ(run.status, 0);
    std::string screen = splitScreens(run.out).back();

    Table general = tableOn(screen, "General Info");
    ASSERT_EQ(general.rows.size(), 2u);
    EXPECT_EQ(cell(general, 0, 0), "0");
    EXPECT_EQ(cell(general, 1, 0), "1");
    EXPECT_EQ(cell(general, 0, 2), "MIC");
    EXPECT_EQ(cell(general, 1, 2), "None");
    EXPECT_EQ(cell(general, 0, 3), "111111");
    EXPECT_EQ(cell(general, 1, 3), "222222");

    Table identity = tableOn(screen, "Card Identity");
    ASSERT_EQ(identity.rows.size(), 2u);
    EXPECT_EQ(cell(identity, 0, 9), "User");
    EXPECT_EQ(cell(identity, 1, 8), "77");
    EXPECT_EQ(cell(identity, 1, 9), "!!!FACTORY!!!");

    Table gpio = tableOn(screen, "GPIO");
    ASSERT_EQ(gpio.rows.size(), 2u);
    EXPECT_EQ(cell(gpio, 0, 3), "|0|0|");
    EXPECT_EQ(cell(gpio, 1, 3), "|1|0|");

    // These tables are checked only for one row per card, with the IDs in index order. The ASSERT
    // keeps the cell reads within the rows found.
    for (const char* title : {"Sync Info", "Sync sources availability", "Clock priority order", "Audio I/O", "CODEC"}) {
        Table t = tableOn(screen, title);
        ASSERT_EQ(t.rows.size(), 2u) << title;
        EXPECT_EQ(cell(t, 0, 0), "0") << title;
        EXPECT_EQ(cell(t, 1, 0), "1") << title;
    }
    for (int occurrence : {0, 1}) {
        Table t = tableOn(screen, "Channels Indicators", occurrence);
        ASSERT_EQ(t.rows.size(), 2u);
        EXPECT_EQ(cell(t, 1, 1), "Ostrel-K1");
        // Three line ends mean four lines, one per channel, as the parsed cell has no line end
        // after its last line.
        EXPECT_EQ(countOf(cell(t, 1, 3), "\n"), 3u) << cell(t, 1, 3);
    }
    EXPECT_NE(screen.find("Which card do you want to edit ? [0-1 or 'a' to abort] "), std::string::npos);
}

TEST(CardtoolTwoCards, FailedReadsAreReportedBeforeTheScreenAndLeaveTheirCells)
{
    // The 64-channel card answers neither clock states, converter, clip
    // threshold nor meters.
    auto m = startMachine({"k1-mic", "madi"});
    // startMachine checks only that the machine is ready. A card that had not started would upset
    // the expectations below for a reason unrelated to failed reads.
    ASSERT_TRUE(allCardsStarted(*m)) << m->control("cards");
    CardtoolRun run = runOn(*m, "a\nq\n");
    ASSERT_EQ(run.status, 0);
    auto screens = splitScreens(run.out);
    ASSERT_EQ(screens.size(), 2u);
    // Messages of failed reads come before the clear sequence, hence in element 0. The threshold
    // message is expected twice; two tables on the screen have a threshold column.
    EXPECT_EQ(screens[0], " buildSyncSourcesTable() - getCardClockStates error\n"
                          "ERROR - Cannot get the card clic threshold!\n"
                          "ERROR - Cannot get the card clic threshold!\n");
    const std::string& screen = screens[1];

    Table sources = tableOn(screen, "Sync sources availability");
    ASSERT_EQ(sources.rows.size(), 2u);
    EXPECT_EQ(cell(sources, 0, 1), "Internal clock\n  (48000)");
    // The zeroed record: source 0 at 0 Hz, nothing detected.
    EXPECT_EQ(cell(sources, 1, 1), "Wordclock input\n  (0)");
    for (size_t c = 2; c <= 5; ++c)
        EXPECT_EQ(cell(sources, 1, c), "No signal detected\n  Not locked (0)");

    Table identity = tableOn(screen, "Card Identity");
    ASSERT_EQ(identity.rows.size(), 2u);
    EXPECT_EQ(cell(identity, 1, 1), "Ostrel-MADI");
    // Without values to show, the version columns still keep their form, with all digits zero.
    for (size_t c = 2; c <= 7; ++c)
        EXPECT_EQ(cell(identity, 1, c), "0x00000000");

    Table io = tableOn(screen, "Audio I/O");
    // at() throws when the second row is missing, which gtest reports as a failure, so no separate
    // size check is needed.
    EXPECT_EQ(io.rows.at(1), (std::vector<std::string>{"1", "Ostrel-MADI", "64/64", "0/0", "0/0", "64/64"}));
    Table gpio = tableOn(screen, "GPIO");
    // The status is an opening bar followed by a digit and a bar for each line, so a card with no
    // lines shows a single bar.
    EXPECT_EQ(gpio.rows.at(1), (std::vector<std::string>{"1", "Ostrel-MADI", "0", "|", "0", "|"}));

    Table codec = tableOn(screen, "CODEC");
    // The longer model name widens the column for both rows: eleven characters plus two blanks
    // give 13 dashes.
    EXPECT_EQ(codec.text,
              "+----+-------------+------+\n"
              "| ID | Model       | ASRC |\n"
              "+----+-------------+------+\n"
              "| 0  | Ostrel-K1   | Off  |\n"
              "| 1  | Ostrel-MADI | ???  |\n"
              "+----+-------------+------+\n");

    for (int occurrence : {0, 1}) {
        Table t = tableOn(screen, "Channels Indicators", occurrence);
        ASSERT_EQ(t.rows.size(), 2u);
        EXPECT_EQ(countOf(cell(t, 0, 3), "\n"), 3u) << "the K1's row keeps its four lines";
        // A threshold that could not be read is shown as 0.00, while the four meter cells show
        // question marks.
        EXPECT_EQ(cell(t, 1, 2), "0.00");
        for (size_t c = 3; c <= 6; ++c)
            EXPECT_EQ(cell(t, 1, c), "??? | ??? | ???");
    }
}

// --- the refresh loop ------------------------------------------------------

class CardtoolLoop : public ::testing::Test {
protected:
    // Only the machine is shared in this suite; each test starts its own run because the answers
    // differ.
    static void SetUpTestSuite() { machine_ = startMachine({"k1"}).release(); }
    static void TearDownTestSuite() { delete machine_; }
    static MachineProcess* machine_;
};
MachineProcess* CardtoolLoop::machine_;

TEST_F(CardtoolLoop, OnlyTheFirstCharacterQIsQuit)
{
    struct Case {
        const char* answers;  // at the refresh prompts, after 'a' at each card prompt
        size_t screens;
    } cases[] = {
        {"q\n", 1}, {"quit\n", 1}, {"\nq\n", 2}, {"x\n\nQ\nq\n", 4},
    };
    for (const Case& c : cases) {
        std::string input, answers = c.answers;
        // Puts "a" ahead of each answer to get past the card prompt: "\nq\n" becomes
        // "a\n\na\nq\n", which is two passes. An answer must end with a line end, or this loop
        // leaves it out.
        for (size_t at = 0, end; (end = answers.find('\n', at)) != std::string::npos; at = end + 1)
            input += "a\n" + answers.substr(at, end + 1 - at);
        CardtoolRun run = runOn(*machine_, input);
        EXPECT_EQ(run.status, 0) << c.answers;
        // Each pass draws one screen and asks once at the refresh prompt, so both counts must
        // agree. In the last case "x", the empty line and the capital "Q" all refresh, and the
        // fourth answer quits.
        EXPECT_EQ(countOf(run.out, kClear), c.screens) << c.answers;
        EXPECT_EQ(countOf(run.out, "Press any key to refresh or 'q' to quit : "), c.screens) << c.answers;
        EXPECT_EQ(run.err, "") << c.answers;
    }
}

TEST_F(CardtoolLoop, CardPromptAsksUntilAValidIndexAndTakesTheFirstCharacter)
{
    // The suite's machine has one card, but this test needs index 1 to be valid, so it starts its
    // own.
    auto m = startMachine({"k1", "k1-mic"});
    // "9" and an empty line ask again, "12" is card 1.
    CardtoolRun run = runOn(*m, "9\n\n12\n" + skips(9) + "q\n");
    EXPECT_EQ(run.status, 0);
    // One prompt each for "9", the empty line and "12". The nine skips then answer the nine
    // questions about card 1, and "q" is left for the refresh prompt.
    EXPECT_EQ(countOf(run.out, "Which card do you want to edit ? [0-1 or 'a' to abort] "), 3u);
    EXPECT_EQ(countOf(run.out, "Card n°1 (Ostrel-K1) | "), 9u);
    EXPECT_EQ(countOf(run.out, "Card n°0 "), 0u);
}

TEST_F(CardtoolLoop, AbortAtTheCardPromptAsksNoQuestion)
{
    // Had any question followed the abort, it would have taken the "q" and its text would stand
    // between the two prompts.
    CardtoolRun run = runOn(*machine_, "a\nq\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.ends_with("Which card do you want to edit ? [0-0 or 'a' to abort] "
                                  "Press any key to refresh or 'q' to quit : "));
}

}  // namespace
}  // namespace cardtool::testing
