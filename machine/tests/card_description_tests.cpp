// The card descriptions of --card: what each option sets, and what is refused.
#include <gtest/gtest.h>

#include "card_description.h"

namespace {

// A failed parse is recorded with its reason and yields a default card, so the caller's field
// checks still run instead of reading an empty optional.
machine::CardDescription parse(const std::string& text)
{
    std::string error;
    auto card = machine::parseCardDescription(text, &error);
    EXPECT_TRUE(card) << text << ": " << error;
    return card.value_or(machine::CardDescription{});
}

TEST(CardDescription, ModelsAndOptionsSetTheCard)
{
    EXPECT_EQ(parse("k1").config.modelCode, 2u);
    EXPECT_FALSE(parse("k1").config.micOption);
    EXPECT_TRUE(parse("k1-mic").config.micOption);
    EXPECT_EQ(parse("madi").config.modelCode, 1u);
    // Raw model codes are taken up to 7; the refusal table below starts at model=8.
    EXPECT_EQ(parse("model=0").config.modelCode, 0u);
    EXPECT_EQ(parse("model=7").config.modelCode, 7u);

    auto card = parse("k1,in2=sine:440:-6,in3=loopback,serial=0x10,payload=3,readrequest=0,fpga=2147483647,factory");
    // An ASSERT, because the lines below index both elements and must not run on a shorter vector.
    ASSERT_EQ(card.inputs.size(), 2u);
    EXPECT_EQ(card.inputs[0].first, 2u);
    EXPECT_EQ(card.inputs[0].second.kind, sim::InputSignal::Kind::Sine);
    EXPECT_EQ(card.inputs[0].second.frequencyHz, 440.0);
    EXPECT_EQ(card.inputs[0].second.levelDbfs, -6.0);
    EXPECT_EQ(card.inputs[1].second.kind, sim::InputSignal::Kind::Loopback);
    // A bare loopback names no output, so the input's own number is used: in3 listens to output 3.
    EXPECT_EQ(card.inputs[1].second.fromOutput, 3u);
    EXPECT_EQ(card.config.serialNumber, 16u);
    EXPECT_EQ(card.config.payloadCode, 3u);
    EXPECT_EQ(card.config.readRequestCode, 0u);
    // 2147483647 is 0x7FFFFFFF, the highest build taken; 0x80000000 is refused below.
    EXPECT_EQ(card.config.fpgaBuild, 0x7FFFFFFFu);
    EXPECT_TRUE(card.config.factoryImage);
    // in3=loopback concerns one input and leaves the card-wide flag alone. That flag is set by the
    // bare word loopback, as the next line shows.
    EXPECT_FALSE(card.loopback);
    EXPECT_TRUE(parse("madi,loopback").loopback);
    EXPECT_EQ(parse("k1,in0=file:/some/where.raw").inputs.at(0).second.path, "/some/where.raw");
    // The serial number has 40 bits: 1099511627775 is 2^40 - 1, and one more is refused below.
    // Zero is refused too.
    EXPECT_EQ(parse("k1,serial=1099511627775").config.serialNumber, (1ull << 40) - 1);
}

TEST(CardDescription, ABadDescriptionIsRefusedWithTheReason)
{
    // The reason may be just a part of the message, so a row can give "bad sine" without repeating
    // the whole option.
    struct Case {
        const char* text;
        const char* reason;
    } cases[] = {
        {"", "unknown card model ''"},
        {"k2", "unknown card model 'k2'"},
        {"K1", "unknown card model 'K1'"},
        {"model=8", "unknown card model 'model=8'"},
        {"model=", "unknown card model 'model='"},
        {"model=1x", "unknown card model 'model=1x'"},
        {"k1,", "bad card option ''"},
        {"k1,,loopback", "bad card option ''"},
        {"k1,in4=silence", "no physical input 4"},
        {"k1,in=silence", "bad card option 'in=silence'"},
        {"k1,in00x=silence", "no physical input 00x"},
        {"k1,in0=sine:nan:nan", "bad sine 'sine:nan:nan'"},
        {"k1,in0=sine:1000:1", "bad sine"},
        {"k1,in0=sine:96000.5:-6", "bad sine"},
        {"k1,in0=file:", "bad signal 'file:'"},
        {"k1,in0", "bad card option 'in0'"},
        {"k1,serial=0", "bad card option 'serial=0'"},
        {"k1,serial=1099511627776", "bad card option"},
        {"k1,payload=4", "bad card option 'payload=4'"},
        {"k1,readrequest=", "bad card option 'readrequest='"},
        {"k1,fpga=0x80000000", "bad card option 'fpga=0x80000000'"},
        {"k1,loopback=1", "bad card option 'loopback=1'"},
        {"k1,factory=yes", "bad card option 'factory=yes'"},
        {"k1,colour=red", "bad card option 'colour=red'"},
    };
    // The description is streamed with each failure, since all rows share the same two
    // expectations.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(machine::parseCardDescription(c.text, &error)) << c.text;
        EXPECT_EQ(error.rfind(c.reason, 0) == 0 || error.find(c.reason) != std::string::npos, true)
            << c.text << " -> " << error;
    }
}

}  // namespace
