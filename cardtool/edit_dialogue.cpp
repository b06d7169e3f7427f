/*
 * Lets the user pick one card, then puts a fixed series of questions about it and applies each
 * accepted answer at once. runEditDialogue asks until the index is valid or the user aborts,
 * builds a CardQuestions on that card and runs it. Each question is a method returning a Step:
 * Continue leads to the next one, Stop ends the series. The asking, skipping and aborting are done
 * in question.cpp; the methods here supply the options, the prompt and the card call. Nothing
 * already applied is undone when a later question stops the series.
 */
#include "edit_dialogue.h"

#include <iostream>
#include <sstream>
#include <string>

#include "card_printouts.h"
#include "input.h"
#include "question.h"
#include "text.h"

namespace cardtool {

namespace {

using Ostrel::Enum::Success;

// The casts check nothing; the range is settled earlier, when the answer is matched against the
// listed options.
Ostrel::OstrelCardSampleRateCode_ rateCode(int n) { return static_cast<Ostrel::OstrelCardSampleRateCode_>(n); }
Ostrel::OstrelIntercardSyncCode_ intercardCode(int n) { return static_cast<Ostrel::OstrelIntercardSyncCode_>(n); }
Ostrel::OstrelSyncSourceCode_ sourceCode(int n) { return static_cast<Ostrel::OstrelSyncSourceCode_>(n); }

// Holds the card by reference, so the card must outlive the object. The prefix naming the card is
// built once, in the constructor, and starts the first prompt of each question.
class CardQuestions {
public:
    explicit CardQuestions(Ostrel::Card& card)
        : card_(card)
    {
        std::ostringstream prefix;
        prefix << "Card n°" << card.getCardIndex() << " (" << card.getModelName() << ") | ";
        prefix_ = prefix.str();
    }

    void run()
    {
        // The table sets the order of the questions; a new one needs an entry here as well as its
        // method. Every entry must take no arguments and return a Step, since the loop calls it
        // through a pointer to member.
        Step (CardQuestions::*const questions[])() = {
            &CardQuestions::sampleRate, &CardQuestions::intercardStatus, &CardQuestions::syncSource,
            &CardQuestions::gpo,        &CardQuestions::asrc,            &CardQuestions::clipThreshold,
            &CardQuestions::resetStartupConfig, &CardQuestions::description, &CardQuestions::status,
        };
        for (auto question : questions)
            if ((this->*question)() == Step::Stop)
                return;
    }

private:
    Step sampleRate()
    {
        std::vector<Option> options = codeOptions(&Ostrel::isSampleRateCodeValid, [](auto code) {
            return format("%6u Hz", Ostrel::convertSampleRateCodeToValue(code));
        });
        // The number one past the rate codes unlocks the rate.
        const int unlock = int(options.size());
        // codeOptions numbers the codes from 0 without gaps, so the list's size is the first free
        // number: with 14 valid codes, 0 to 13 are rates and 14 unlocks.
        options.push_back({unlock, "Auto (Application defined - unlock)"});
        return listAskSet(options, prefix_ + "Sample rate to apply ? [0-14 or 's' to skip or 'a' to abort] ",
                          &twoDigitNumber, [&](int code) {
                              unsigned hz = Ostrel::convertSampleRateCodeToValue(rateCode(code));
                              std::cout << "-- Setting card sample rate to " << hz << " Hz...\n";
                              // Only the chosen branch is evaluated, so the card gets either the
                              // lock call or the unlock call, not both.
                              Step step = code < unlock ? report(card_.lockSamplingRate(hz) == Success,
                                                                 "Done - sample rate is set!\n",
                                                                 "ERROR - Sample rate not set!\n")
                                                        : report(card_.unlockSamplingRate() == Success,
                                                                 "Done - sample rate is unset !\n",
                                                                 "ERROR - unlock sample rate not set!\n");
                              // After a failure the rate is not read back. After a success the
                              // card is asked for it, so the last line shows what the card reports
                              // rather than what was requested.
                              if (step == Step::Stop)
                                  return step;
                              unsigned long rate = 0;
                              bool locked = false;
                              (void)card_.getSamplingRate(&rate, &locked);
                              std::cout << "New sample rate : " << rate << "\n";
                              return Step::Continue;
                          });
    }

    Step intercardStatus()
    {
        auto options = codeOptions(&Ostrel::isIntercardSyncCodeValid, [](auto code) {
            return format("%6s", Ostrel::convertIntercardSyncCodeToString(code));
        });
        return listAskSet(options, prefix_ + "Inter-card status to apply ? [0-2 or 's' to skip or 'a' to abort] ",
                          &twoDigitNumber, [&](int n) {
                              std::cout << "-- Setting card inter-card status to "
                                        << Ostrel::convertIntercardSyncCodeToString(intercardCode(n)) << "...\n";
                              (void)card_.setIntercardStatus(intercardCode(n));
                              return Step::Continue;
                          });
    }

    Step syncSource()
    {
        auto options = codeOptions(&Ostrel::isSyncSourceCodeValid, [](auto code) {
            return format("%6s", Ostrel::convertSyncSourceCodeToName(code));
        });
        return listAskSet(options, prefix_ + "Sync source clock to apply ? [0-4 or 's' to skip or 'a' to abort] ",
                          &twoDigitNumber, [&](int code) {
                              std::cout << "-- Setting sync current clock to "
                                        << Ostrel::convertSyncSourceCodeToName(sourceCode(code)) << "...\n";
                              // The chosen source first, then the internal clock, then none.
                              Ostrel::CardClockPriorities_ priorities{uint8_t(code), Ostrel::Enum::PriorityInternal,
                                                                      Ostrel::Enum::PriorityNone};
                              // No text is printed here; the step alone carries the result. A
                              // choice of 2 is sent as {2, PriorityInternal, PriorityNone}.
                              return card_.setClockPriorities(priorities) == Success ? Step::Continue : Step::Stop;
                          });
    }

    Step gpo()
    {
        size_t amount = 0;
        if (card_.getGpoAmount(&amount) != Success) {
            std::cout << "ERROR - Cannot read GPO amount\n";
            return Step::Stop;
        }
        // Signed, so that a card without outputs reads [0--1], not a huge bound.
        std::ostringstream prompt;
        prompt << prefix_ << "GPO index to set ? [0-" << static_cast<long long>(amount) - 1
               << " or 's' to skip or 'a' to abort] ";
        // The index is a single digit, so "12" means 1. With two outputs, a first digit of 0 or 1
        // passes and other digits are asked again; with none, only 's' or 'a' leads on.
        Answer index = ask(prompt.str(), [&](const std::string& line) {
            int n = firstDigit(line);
            return n >= 0 && size_t(n) < amount;
        });
        if (!index.given)
            return index.otherwise;
        // Skipping here leaves the output unchanged, because the card is called only once both
        // answers are in.
        Answer value = ask("Value to set ? [0-1 or 's' to skip or 'a' to abort] ", [](const std::string& line) {
            return firstChar(line) == '0' || firstChar(line) == '1';
        });
        if (!value.given)
            return value.otherwise;
        (void)card_.setGpoStatus(size_t(firstDigit(index.line)), firstChar(value.line) == '1');
        return Step::Continue;
    }

    Step asrc()
    {
        return listAskSet({{0, "Off"}, {1, "On"}}, prefix_ + "ASRC state to set ? [0-1 or 's' to skip or 'a' to abort] ",
                          &firstDigit, [&](int on) {
                              return report(card_.setAsrc(on != 0) == Success, "Done\n",
                                            "ERROR - Cannot set ASRC state\n");
                          });
    }

    Step clipThreshold()
    {
        // The check takes any line, but ask() handles those starting with 'a' or 's' first, so
        // they never reach std::stof. That call reads the leading number: "-3.5 dB" gives -3.5.
        Answer answer = ask(prefix_ + "Clipping threshold to set ? [dB bits value or 's' to skip or 'a' to abort] ",
                            [](const std::string&) { return true; });
        if (!answer.given)
            return answer.otherwise;
        // A line that is no number, or out of the float range, throws: the
        // program ends with "Error !!".
        float dB = std::stof(answer.line);
        return report(card_.setClipThreshold(dB) == Success, "Done\n", "ERROR - Cannot set CLIP threshold\n");
    }

    Step resetStartupConfig()
    {
        return confirmThen(prefix_ + "Reset startup config ? ['y' for yes or 's' to skip or 'a' to abort] ", [&] {
            return report(card_.resetStartupConfig() == Success, "Startup config reseted\n",
                          "ERROR - Cannot reset startup config\n");
        });
    }

    Step description()
    {
        return confirmThen(prefix_ + "Display card description ? ['y' to yes or 's' to skip or 'a' to abort] ", [&] {
            Ostrel::cardDesc_ desc{};
            // The success text is empty, so a good read shows just the printout. The record starts
            // zeroed and is printed only when the card call succeeded.
            Step step = report(card_.getCardDesc(&desc) == Success, "", "ERROR - Cannot get card description\n");
            if (step == Step::Continue)
                printCardDescription(desc);
            return step;
        });
    }

    Step status()
    {
        return confirmThen(prefix_ + "Display card status ? ['y' to yes or 's' to skip or 'a' to abort] ", [&] {
            Ostrel::cardStatus_ status{};
            Step step = report(card_.getCardStatus(&status) == Success, "", "ERROR - Cannot get card status\n");
            if (step == Step::Continue)
                printCardStatus(card_, status);
            return step;
        });
    }

    Ostrel::Card& card_;
    std::string prefix_;
};

}  // namespace

// Expects at least one card: main() leaves its loop before this call when the amount is zero.
void runEditDialogue(Ostrel::ISystem& system)
{
    size_t index = 0;
    for (;;) {
        std::cout << "Which card do you want to edit ? [0-" << system.getAmount() - 1 << " or 'a' to abort] ";
        std::string line = readLine();
        if (firstChar(line) == 'a')
            return;
        // Only the first character counts: "12" is card 1.
        index = static_cast<size_t>(firstDigit(line));
        // A character that is no digit gives a value this check has to refuse: an empty line gives
        // -48, which becomes a huge size_t.
        if (system.isCardIndexValid(index))
            break;
    }
    CardQuestions(system[index]).run();
}

}  // namespace cardtool
