// How cardtool ends: a closed standard input at any prompt, and the
// exception path with exit status 1.
#include "test_support.h"

namespace cardtool::testing {
namespace {

using machine::testing::MachineProcess;

class CardtoolEnding : public ::testing::Test {
protected:
    static void SetUpTestSuite() { machine_ = startMachine({"k1"}).release(); }
    static void TearDownTestSuite() { delete machine_; }
    static MachineProcess* machine_;
};
MachineProcess* CardtoolEnding::machine_;

TEST_F(CardtoolEnding, ClosedInputAtAnyPromptEndsCleanly)
{
    struct Case {
        const char* input;
        const char* lastPrompt;
    } cases[] = {
        {"", "Which card do you want to edit ? [0-0 or 'a' to abort] "},
        {"9\n", "Which card do you want to edit ? [0-0 or 'a' to abort] "},
        {"0\n", "Sample rate to apply ? [0-14 or 's' to skip or 'a' to abort] "},
        {"0\ns\ns\ns\n1\n", "Value to set ? [0-1 or 's' to skip or 'a' to abort] "},
        {"0\ns\ns\ns\ns\ns\n", "Clipping threshold to set ? [dB bits value or 's' to skip or 'a' to abort] "},
        {"0\ns\ns\ns\ns\ns\ns\ns\ns\n", "Display card status ? ['y' to yes or 's' to skip or 'a' to abort] "},
        {"a\n", "Press any key to refresh or 'q' to quit : "},
        // A last line without its line end is still an answer.
        {"a\n\na", "Press any key to refresh or 'q' to quit : "},
    };
    for (const Case& c : cases) {
        CardtoolRun run = runOn(*machine_, c.input);
        EXPECT_EQ(run.status, 0) << c.input;
        EXPECT_EQ(run.err, "") << c.input;
        EXPECT_EQ(run.out.find("Error !!"), std::string::npos) << c.input;
        EXPECT_TRUE(run.out.ends_with(std::string(c.lastPrompt) + "\n")) << c.input << "\n" << run.out;
    }
}

TEST_F(CardtoolEnding, ClipThresholdThatIsNoFloatEndsWithStatusOne)
{
    // Not a number, out of the float range, nothing at all. ("abc" would
    // start with 'a', which aborts like at every prompt.)
    for (const char* answer : {"xyz", "1e39", ""}) {
        CardtoolRun run = runOn(*machine_, "0\n" + skips(5) + answer + "\n\n");
        EXPECT_EQ(run.status, 1) << answer;
        EXPECT_TRUE(run.out.ends_with("Clipping threshold to set ? [dB bits value or 's' to skip or 'a' to abort] "
                                      "Error !!Press Enter to continue . . . "))
            << answer << "\n"
            << run.out;
        // The conversion's own text on the error output.
        EXPECT_EQ(run.err, "stof\n") << answer;
    }
}

TEST_F(CardtoolEnding, ClipThresholdNumberIsTakenFromTheStartOfTheLine)
{
    CardtoolRun run = runOn(*machine_, "0\n" + skips(5) + " -9.25 dB\na\n\na\nq\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(cell(tableOn(splitScreens(run.out).back(), "Channels Indicators"), 0, 2), "-9.25");
}

}  // namespace
}  // namespace cardtool::testing
