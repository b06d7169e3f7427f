#include "edit_dialogue.h"

#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>

#include "card_printouts.h"
#include "input.h"

namespace cardtool {

namespace {

enum class Step { Continue, Stop };

struct Answer {
    bool given;      // an answer the question accepted is in line
    Step otherwise;  // else: 'a' (stop) or 's' (continue without change)
    std::string line;
};

// Prompts until the answer is 'a', 's' or one that `accepts` takes.
template <class Accepts>
Answer ask(const std::string& prompt, Accepts accepts)
{
    for (;;) {
        std::cout << prompt;
        std::string line = readLine();
        char c = firstChar(line);
        if (c == 'a')
            return {false, Step::Stop, line};
        if (c == 's')
            return {false, Step::Continue, line};
        if (accepts(line))
            return {true, Step::Continue, line};
    }
}

Ostrel::OstrelCardSampleRateCode_ rateCode(int n) { return static_cast<Ostrel::OstrelCardSampleRateCode_>(n); }
Ostrel::OstrelIntercardSyncCode_ intercardCode(int n) { return static_cast<Ostrel::OstrelIntercardSyncCode_>(n); }
Ostrel::OstrelSyncSourceCode_ sourceCode(int n) { return static_cast<Ostrel::OstrelSyncSourceCode_>(n); }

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
        int codes = 0;
        for (; Ostrel::isSampleRateCodeValid(rateCode(codes)); ++codes)
            std::cout << std::setw(2) << codes << " : " << std::setw(6)
                      << Ostrel::convertSampleRateCodeToValue(rateCode(codes)) << " Hz\n";
        std::cout << std::setw(2) << codes << " : Auto (Application defined - unlock)\n";

        // The last number, one past the rate codes, unlocks the rate.
        Answer answer = ask(prefix_ + "Sample rate to apply ? [0-14 or 's' to skip or 'a' to abort] ",
                            [&](const std::string& line) {
                                int n = twoDigitNumber(line);
                                return Ostrel::isSampleRateCodeValid(rateCode(n)) || n == codes;
                            });
        if (!answer.given)
            return answer.otherwise;
        int code = twoDigitNumber(answer.line);

        std::cout << "-- Setting card sample rate to " << Ostrel::convertSampleRateCodeToValue(rateCode(code))
                  << " Hz...\n";
        if (code < codes) {
            if (card_.lockSamplingRate(Ostrel::convertSampleRateCodeToValue(rateCode(code))) !=
                Ostrel::Enum::Success) {
                std::cout << "ERROR - Sample rate not set!\n";
                return Step::Stop;
            }
            std::cout << "Done - sample rate is set!\n";
        } else {
            if (card_.unlockSamplingRate() != Ostrel::Enum::Success) {
                std::cout << "ERROR - unlock sample rate not set!\n";
                return Step::Stop;
            }
            std::cout << "Done - sample rate is unset !\n";
        }
        unsigned long rate = 0;
        bool locked = false;
        (void)card_.getSamplingRate(&rate, &locked);
        std::cout << "New sample rate : " << rate << "\n";
        return Step::Continue;
    }

    Step intercardStatus()
    {
        for (int c = 0; Ostrel::isIntercardSyncCodeValid(intercardCode(c)); ++c)
            std::cout << std::setw(2) << c << " : " << std::setw(6)
                      << Ostrel::convertIntercardSyncCodeToString(intercardCode(c)) << "\n";
        Answer answer = ask(prefix_ + "Inter-card status to apply ? [0-2 or 's' to skip or 'a' to abort] ",
                            [](const std::string& line) {
                                return Ostrel::isIntercardSyncCodeValid(intercardCode(twoDigitNumber(line)));
                            });
        if (!answer.given)
            return answer.otherwise;
        auto code = intercardCode(twoDigitNumber(answer.line));
        std::cout << "-- Setting card inter-card status to " << Ostrel::convertIntercardSyncCodeToString(code)
                  << "...\n";
        (void)card_.setIntercardStatus(code);
        return Step::Continue;
    }

    Step syncSource()
    {
        for (int c = 0; Ostrel::isSyncSourceCodeValid(sourceCode(c)); ++c)
            std::cout << std::setw(2) << c << " : " << std::setw(6)
                      << Ostrel::convertSyncSourceCodeToName(sourceCode(c)) << "\n";
        Answer answer = ask(prefix_ + "Sync source clock to apply ? [0-4 or 's' to skip or 'a' to abort] ",
                            [](const std::string& line) {
                                return Ostrel::isSyncSourceCodeValid(sourceCode(twoDigitNumber(line)));
                            });
        if (!answer.given)
            return answer.otherwise;
        int code = twoDigitNumber(answer.line);
        std::cout << "-- Setting sync current clock to " << Ostrel::convertSyncSourceCodeToName(sourceCode(code))
                  << "...\n";
        // The chosen source first, then the internal clock, then none.
        Ostrel::CardClockPriorities_ priorities{uint8_t(code), Ostrel::Enum::PriorityInternal,
                                                Ostrel::Enum::PriorityNone};
        return card_.setClockPriorities(priorities) == Ostrel::Enum::Success ? Step::Continue : Step::Stop;
    }

    Step gpo()
    {
        size_t amount = 0;
        if (card_.getGpoAmount(&amount) != Ostrel::Enum::Success) {
            std::cout << "ERROR - Cannot read GPO amount\n";
            return Step::Stop;
        }
        // Signed, so that a card without outputs reads [0--1], not a huge bound.
        std::ostringstream prompt;
        prompt << prefix_ << "GPO index to set ? [0-" << static_cast<long long>(amount) - 1
               << " or 's' to skip or 'a' to abort] ";
        Answer index = ask(prompt.str(), [&](const std::string& line) {
            int n = firstDigit(line);
            return n >= 0 && size_t(n) < amount;
        });
        if (!index.given)
            return index.otherwise;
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
        std::cout << std::setw(2) << 0 << " : Off\n" << std::setw(2) << 1 << " : On\n";
        Answer answer = ask(prefix_ + "ASRC state to set ? [0-1 or 's' to skip or 'a' to abort] ",
                            [](const std::string& line) { return firstChar(line) == '0' || firstChar(line) == '1'; });
        if (!answer.given)
            return answer.otherwise;
        if (card_.setAsrc(firstChar(answer.line) != '0') != Ostrel::Enum::Success) {
            std::cout << "ERROR - Cannot set ASRC state\n";
            return Step::Stop;
        }
        std::cout << "Done\n";
        return Step::Continue;
    }

    Step clipThreshold()
    {
        Answer answer = ask(prefix_ + "Clipping threshold to set ? [dB bits value or 's' to skip or 'a' to abort] ",
                            [](const std::string&) { return true; });
        if (!answer.given)
            return answer.otherwise;
        // A line that is no number, or out of the float range, throws: the
        // program ends with "Error !!".
        float dB = std::stof(answer.line);
        if (card_.setClipThreshold(dB) != Ostrel::Enum::Success) {
            std::cout << "ERROR - Cannot set CLIP threshold\n";
            return Step::Stop;
        }
        std::cout << "Done\n";
        return Step::Continue;
    }

    Step resetStartupConfig()
    {
        Answer answer = ask(prefix_ + "Reset startup config ? ['y' for yes or 's' to skip or 'a' to abort] ",
                            [](const std::string& line) { return firstChar(line) == 'y'; });
        if (!answer.given)
            return answer.otherwise;
        if (card_.resetStartupConfig() != Ostrel::Enum::Success) {
            std::cout << "ERROR - Cannot reset startup config\n";
            return Step::Stop;
        }
        std::cout << "Startup config reseted\n";
        return Step::Continue;
    }

    Step description()
    {
        Answer answer = ask(prefix_ + "Display card description ? ['y' to yes or 's' to skip or 'a' to abort] ",
                            [](const std::string& line) { return firstChar(line) == 'y'; });
        if (!answer.given)
            return answer.otherwise;
        Ostrel::cardDesc_ desc{};
        if (card_.getCardDesc(&desc) != Ostrel::Enum::Success) {
            std::cout << "ERROR - Cannot get card description\n";
            return Step::Stop;
        }
        printCardDescription(desc);
        return Step::Continue;
    }

    Step status()
    {
        Answer answer = ask(prefix_ + "Display card status ? ['y' to yes or 's' to skip or 'a' to abort] ",
                            [](const std::string& line) { return firstChar(line) == 'y'; });
        if (!answer.given)
            return answer.otherwise;
        Ostrel::cardStatus_ status{};
        if (card_.getCardStatus(&status) != Ostrel::Enum::Success) {
            std::cout << "ERROR - Cannot get card status\n";
            return Step::Stop;
        }
        printCardStatus(card_, status);
        return Step::Continue;
    }

    Ostrel::Card& card_;
    std::string prefix_;
};

}  // namespace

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
        if (system.isCardIndexValid(index))
            break;
    }
    CardQuestions(system[index]).run();
}

}  // namespace cardtool
