// The codes' texts and values, and the validity tests, including the
// codes just outside each table and negative ones.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "quillane/quillane.h"

using namespace Ostrel;

namespace {

TEST(ApiConversions, ErrorMessages)
{
    // Codes 13 and 31 are real ones, FirmwareTransferFailed and InvalidVumetersPollingRate in the
    // next test, yet they get the fallback text: having a number does not give a code a text. The
    // texts end at 10.
    const std::pair<int, const char*> cases[] = {
        {0, "Operation was successful"},
        {1, "Memory allocation failed"},
        {2, "Memory freeing failed"},
        {3, "One parameter has not been properly initialized"},
        {4, "IOCTL request failed"},
        {5, "One parameter is invalid"},
        {6, "Unable to open the device"},
        {7, "Unable to open the file"},
        {8, "Card handle is invalid"},
        {9, "No Ostrel cards were discovered"},
        {10, "Setting hardware latency failed"},
        {11, "Unknown error message"},
        {13, "Unknown error message"},
        {31, "Unknown error message"},
        {-1, "Unknown error message"},
    };
    // The cast lets the loop pass numbers that have no enumerator, and the streamed code tells
    // which row failed, since five rows share one text.
    for (auto [code, text] : cases)
        EXPECT_STREQ(convertErrorCodeToMessage(OstrelErrorCode_(code)), text) << code;
}

TEST(ApiConversions, ErrorCodeNumbers)
{
    using namespace Enum;
    // These numbers have gaps, such as 15 to 18, so each is pinned by itself. An enumerator
    // inserted without an explicit value would shift those after it and fail here.
    const std::pair<OstrelErrorCode_, int> cases[] = {
        {FirmwareTransferFailed, 13}, {ProdDataUpdateFailed, 14},  {InvalidFirmwareFile, 15},
        {FlashLocked, 18},            {InvalidClockPriorities, 20}, {Subscribed, 21},
        {SubscriptionReplaced, 22},   {InvalidSubscription, 23},    {Unsubscribed, 25},
        {EventPollingRateSet, 28},    {InvalidEventPollingRate, 29}, {EventThreadFailed, 30},
        {InvalidVumetersPollingRate, 31},
    };
    for (auto [code, number] : cases)
        EXPECT_EQ(int(code), number);
    // Checked at compile time: the three enums must stay four bytes wide, or the layout of calls
    // and structures that carry them changes.
    static_assert(sizeof(OstrelErrorCode_) == 4 && sizeof(OstrelModelId_) == 4 && sizeof(subProperties_) == 4);
}

TEST(ApiConversions, ModelNames)
{
    const char* names[] = {"Ostrel-LOOPBACK", "Ostrel-MADI", "Ostrel-K1", "Ostrel-K2",
                           "Ostrel-K3",       "Ostrel-K4",   "Ostrel-K5"};
    // The names are indexed by code, so their order is part of what is tested; 7 and -1 below are
    // the nearest codes outside the table.
    for (int i = 0; i < 7; ++i)
        EXPECT_STREQ(convertModelCodeToName(OstrelModelId_(i)), names[i]);
    EXPECT_STREQ(convertModelCodeToName(OstrelModelId_(7)), "Unknown Ostrel Model");
    EXPECT_STREQ(convertModelCodeToName(OstrelModelId_(-1)), "Unknown Ostrel Model");
}

TEST(ApiConversions, SampleRates)
{
    // Ordered by code, not by size: doublings from 8000 (codes 0 to 4), from 11025 (5 to 9) and
    // from 24000 (10 to 13). Code 7 is thus 44100 and code 11 is 48000.
    const unsigned rates[] = {8000,  16000, 32000, 64000, 128000, 11025, 22050,
                              44100, 88200, 176400, 24000, 48000, 96000, 192000};
    for (int code = 0; code < 14; ++code) {
        EXPECT_EQ(convertSampleRateCodeToValue(OstrelCardSampleRateCode_(code)), rates[code]) << code;
        EXPECT_TRUE(isSampleRateCodeValid(OstrelCardSampleRateCode_(code)));
    }
    // The loop only uses casts, so this line is what ties a named enumerator to its rate.
    EXPECT_EQ(convertSampleRateCodeToValue(Enum::Rate192000), 192000u);
    // An unknown code gives 0, which no table entry has, so a caller can tell it from a real rate.
    EXPECT_EQ(convertSampleRateCodeToValue(OstrelCardSampleRateCode_(14)), 0u);
    EXPECT_EQ(convertSampleRateCodeToValue(OstrelCardSampleRateCode_(-1)), 0u);
    EXPECT_FALSE(isSampleRateCodeValid(OstrelCardSampleRateCode_(14)));
    EXPECT_FALSE(isSampleRateCodeValid(OstrelCardSampleRateCode_(-1)));
}

TEST(ApiConversions, SyncSourcesAndLocks)
{
    const char* sources[] = {"Wordclock input", "AES11 reference input", "Digital audio input",
                             "Internal clock",  "Video reference input", "Inter-card bus"};
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(convertSyncSourceCodeToName(OstrelSyncSourceCode_(i)), sources[i]);
    EXPECT_STREQ(convertSyncSourceCodeToName(OstrelSyncSourceCode_(6)), "Unknown sync source");
    EXPECT_STREQ(convertSyncSourceCodeToName(OstrelSyncSourceCode_(-1)), "Unknown sync source");
    // The validity test ends before the names do: 3 is the last accepted code, while 4 has the
    // name "Video reference input" and is still refused.
    EXPECT_TRUE(isSyncSourceCodeValid(OstrelSyncSourceCode_(3)));
    EXPECT_FALSE(isSyncSourceCodeValid(OstrelSyncSourceCode_(4)));
    EXPECT_FALSE(isSyncSourceCodeValid(OstrelSyncSourceCode_(5)));  // named, yet not a card's source
    EXPECT_FALSE(isSyncSourceCodeValid(OstrelSyncSourceCode_(-1)));

    EXPECT_STREQ(convertSyncSourceLockCodeToMessage(Enum::LockLocked), "Locked");
    EXPECT_STREQ(convertSyncSourceLockCodeToMessage(Enum::LockNotLocked), "Not Locked");
    EXPECT_STREQ(convertSyncSourceLockCodeToMessage(Enum::LockNoSignal), "No signal");
    EXPECT_STREQ(convertSyncSourceLockCodeToMessage(OstrelSyncSourceLockCode_(3)), "Unknown lock status");
}

TEST(ApiConversions, ClockPriorities)
{
    EXPECT_STREQ(convertClockPriorityCodeToName(Enum::PriorityWordclock), "Wordclock input");
    EXPECT_STREQ(convertClockPriorityCodeToName(Enum::PriorityInternal), "Internal clock");
    // PriorityNone is a valid setting without a name of its own, so the fallback text does not
    // prove that a code is invalid.
    EXPECT_TRUE(isClockPriorityCodeValid(Enum::PriorityNone));
    EXPECT_STREQ(convertClockPriorityCodeToName(Enum::PriorityNone), "Unknown clock priority");
    EXPECT_FALSE(isClockPriorityCodeValid(OstrelClockPriorityCode_(5)));
    EXPECT_FALSE(isClockPriorityCodeValid(OstrelClockPriorityCode_(-1)));
    // The index counts priority places from 0, and 2 is the last of the three.
    EXPECT_TRUE(isClockPriorityIndexValid(2));
    EXPECT_FALSE(isClockPriorityIndexValid(3));
}

TEST(ApiConversions, IntercardAndLatency)
{
    EXPECT_STREQ(convertIntercardSyncCodeToString(Enum::IntercardMaster), "Master");
    EXPECT_STREQ(convertIntercardSyncCodeToString(Enum::IntercardSlave), "Slave");
    EXPECT_STREQ(convertIntercardSyncCodeToString(OstrelIntercardSyncCode_(2)), "Unknown intercard status");
    EXPECT_TRUE(isIntercardSyncCodeValid(Enum::IntercardSlave));
    EXPECT_FALSE(isIntercardSyncCodeValid(OstrelIntercardSyncCode_(2)));

    // Indexed by code. The steps are uneven up to 128 and double from there, so a value can't be
    // computed from its code: 4 gives 96 and 5 gives 128.
    const int samples[] = {24, 32, 48, 64, 96, 128, 256, 512, 1024, 2048, 4096, 8192};
    for (int code = 0; code < 12; ++code) {
        EXPECT_EQ(convertHwLatencyCodeToValue(OstrelCardHwLatencyCode_(code)), samples[code]);
        EXPECT_TRUE(isHwLatencyCodeValid(OstrelCardHwLatencyCode_(code)));
    }
    EXPECT_EQ(convertHwLatencyCodeToValue(OstrelCardHwLatencyCode_(12)), 0);
    EXPECT_FALSE(isHwLatencyCodeValid(OstrelCardHwLatencyCode_(12)));
    EXPECT_FALSE(isHwLatencyCodeValid(OstrelCardHwLatencyCode_(-1)));
}

TEST(ApiVersion, ReportsTheVersionAndRefusesNullPointers)
{
    // 7 appears nowhere in the expected version, so an output left unwritten shows up in the
    // comparison.
    unsigned a = 7, b = 7, c = 7, d = 7;
    EXPECT_EQ(apiVersion(&a, &b, &c, &d), Enum::Success);
    EXPECT_EQ((std::array<unsigned, 4>{a, b, c, d}), (std::array<unsigned, 4>{0, 8, 0, 1}));

    // The same three variables serve all four refused calls. Every pointer has to be checked
    // before the first write: if the last call stored 0, 8 and 0 before it noticed the null, the
    // sum would be 8 instead of 21.
    unsigned w = 7, x = 7, y = 7;
    EXPECT_EQ(apiVersion(nullptr, &w, &x, &y), Enum::InvalidParameter);
    EXPECT_EQ(apiVersion(&w, nullptr, &x, &y), Enum::InvalidParameter);
    EXPECT_EQ(apiVersion(&w, &x, nullptr, &y), Enum::InvalidParameter);
    EXPECT_EQ(apiVersion(&w, &x, &y, nullptr), Enum::InvalidParameter);
    EXPECT_EQ(w + x + y, 21u);  // nothing written
}

}  // namespace
