// Endpoint names, candidate order, channel order, mixer indexes.
#include "audio_logic_tests.h"

#include <QTest>

#include <algorithm>

#include "channel_order.h"
#include "route.h"
#include "wasapi_device_candidates.h"
#include "wasapi_device_name.h"

// The pair index is (first channel - 1) / 2, so 3-4 gives 1. The card index is the instance number
// less 1, or 0 when the name has none: "2-" gives 1. In these rows every pair after the first is
// AES.
void AudioLogicTests::endpointNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("matched");
    QTest::addColumn<int>("pairIndex");
    QTest::addColumn<uint>("cardIndex");
    QTest::addColumn<bool>("aes");
    QTest::newRow("first card, analog") << "OSTREL PLAY 1-2 (VELMORA OSTREL)" << true << 0 << 0u << false;
    QTest::newRow("first card, AES") << "OSTREL REC 3-4 (VELMORA OSTREL)" << true << 1 << 0u << true;
    QTest::newRow("second card, AES") << "OSTREL PLAY 3-4 (2- VELMORA OSTREL)" << true << 1 << 1u << true;
    QTest::newRow("third card, analog") << "OSTREL REC 1-2 (3- VELMORA OSTREL)" << true << 0 << 2u << false;
    QTest::newRow("instance 1") << "OSTREL REC 1-2 (1- VELMORA OSTREL)" << true << 0 << 0u << false;
    // Integer division: (8 - 1) / 2 = 3. The second number of the pair has no influence here.
    QTest::newRow("first channel 8") << "OSTREL REC 8-9 (VELMORA OSTREL)" << true << 3 << 0u << true;
    QTest::newRow("found inside a longer name") << "Line OSTREL REC 3-4 (VELMORA OSTREL) x" << true << 1 << 0u << true;
    QTest::newRow("one-word description") << "OSTREL PLAY 3-4 (VELMORA)" << false << 0 << 0u << false;
    QTest::newRow("lower case") << "ostrel play 3-4 (VELMORA OSTREL)" << false << 0 << 0u << false;
    QTest::newRow("no channels") << "Speakers (VELMORA OSTREL)" << false << 0 << 0u << false;
    // Only a single digit is accepted before the dash, so this name does not match at all.
    QTest::newRow("two-digit instance") << "OSTREL PLAY 3-4 (12- VELMORA OSTREL)" << false << 0 << 0u << false;
    QTest::newRow("empty") << "" << false << 0 << 0u << false;
}

void AudioLogicTests::endpointNames()
{
    QFETCH(QString, name);
    QFETCH(bool, matched);
    QFETCH(int, pairIndex);
    QFETCH(uint, cardIndex);
    QFETCH(bool, aes);
    // All four fields are compared even for names that do not match, so a failed parse has to
    // leave the zeros and false in place.
    EndpointName parsed = parseEndpointName(name);
    QCOMPARE(parsed.matched, matched);
    QCOMPARE(parsed.pairIndex, pairIndex);
    QCOMPARE(parsed.cardIndex, cardIndex);
    QCOMPARE(parsed.aes, aes);
}

void AudioLogicTests::cardEndpointNames()
{
    // A looser check than parseEndpointName(): the second name has no channel numbers and still
    // counts as a card's, but the description must match in case.
    QVERIFY(isCardEndpointName("OSTREL PLAY 1-2 (2- VELMORA OSTREL)"));
    QVERIFY(isCardEndpointName("Something (VELMORA OSTREL)"));
    QVERIFY(!isCardEndpointName("Speakers (On-board Audio)"));
    QVERIFY(!isCardEndpointName("OSTREL PLAY 1-2 (velmora ostrel)"));
}

namespace {

// Builds the list as arriving endpoints would: each position is worked out against the keys
// already sorted, so the list is in order before every insertion.
QVector<CandidateKey> inserted(const QVector<CandidateKey>& arrivals)
{
    QVector<CandidateKey> sorted;
    for (const CandidateKey& k : arrivals)
        sorted.insert(candidatePosition(sorted, k), k);
    return sorted;
}

// Short form of a key: card, C for capture or R for render, pair. "1R0" is card 1, render, pair 0.
QString describe(const CandidateKey& k)
{
    return QStringLiteral("%1%2%3").arg(k.cardIndex).arg(k.capture ? "C" : "R").arg(k.pairIndex);
}

QStringList describe(const QVector<CandidateKey>& keys)
{
    QStringList d;
    for (const CandidateKey& k : keys)
        d.append(describe(k));
    return d;
}

}  // namespace

// Render endpoints arrive before capture ones, and the system lists the
// cards in any order: the list ends by card, capture first, by pair.
void AudioLogicTests::candidatesSortedWhateverTheirOrder()
{
    // Cards, directions and pairs are mixed, so that each of the three sort criteria has to do its
    // part.
    QVector<CandidateKey> arrivals = {{1, false, 1}, {0, false, 0}, {1, false, 0}, {0, false, 1},
                                      {0, true, 1},  {1, true, 0},  {0, true, 0},  {1, true, 1}};
    const QStringList expected = {"0C0", "0C1", "0R0", "0R1", "1C0", "1C1", "1R0", "1R1"};
    QCOMPARE(describe(inserted(arrivals)), expected);
    // The same keys in the opposite order must give the same list, so the result does not hang on
    // the order of arrival.
    std::reverse(arrivals.begin(), arrivals.end());
    QCOMPARE(describe(inserted(arrivals)), expected);
    // An instance number of 0 in a name makes cardIndex the largest
    // unsigned value: such an endpoint sorts last.
    arrivals.prepend({0xFFFFFFFFu, true, 0});
    QCOMPARE(describe(inserted(arrivals)).last(), QStringLiteral("4294967295C0"));
}

void AudioLogicTests::equalCandidatesNewestFirst()
{
    QVector<CandidateKey> sorted;
    CandidateKey key{0, true, 0};
    sorted.insert(candidatePosition(sorted, key), key);
    // An equal key goes in front of the one already there, position 0 and not 1.
    QCOMPARE(candidatePosition(sorted, key), 0);
    CandidateKey later{0, true, 1};
    sorted.insert(candidatePosition(sorted, later), later);
    QCOMPARE(candidatePosition(sorted, later), 1);
    // A render key follows both capture keys of its card, even with the lower pair index.
    QCOMPARE(candidatePosition(sorted, CandidateKey{0, false, 0}), 2);
}

void AudioLogicTests::candidatesDealtToCards_data()
{
    QTest::addColumn<QVector<uint>>("instances");  // sorted candidates' card indexes
    QTest::addColumn<uint>("nbCards");
    QTest::addColumn<QString>("dealt");  // per card, its candidates' positions
    QTest::newRow("two cards") << QVector<uint>{0, 0, 0, 0, 1, 1, 1, 1} << 2u << "0123|4567";
    // The candidates of a card beyond the number asked for are dropped.
    QTest::newRow("one card asked, two present") << QVector<uint>{0, 0, 1, 1} << 1u << "01";
    // A card without candidates still gets its place in the result, as an empty list.
    QTest::newRow("two asked, one present") << QVector<uint>{0, 0, 0, 0} << 2u << "0123|";
    // Cards are dealt by change of index, not by its value: index 2 follows 0 and so goes to the
    // second card.
    QTest::newRow("instance numbers with a gap") << QVector<uint>{0, 0, 2, 2} << 2u << "01|23";
    QTest::newRow("no endpoints") << QVector<uint>{} << 2u << "|";
    QTest::newRow("no cards") << QVector<uint>{0, 0} << 0u << "";
}

void AudioLogicTests::candidatesDealtToCards()
{
    QFETCH(QVector<uint>, instances);
    QFETCH(uint, nbCards);
    QFETCH(QString, dealt);
    QVector<CandidateKey> sorted;
    // Direction and pair are the same for all, since only the card index matters to the dealing.
    for (uint i : instances)
        sorted.append({i, true, 0});
    QStringList cards;
    for (const QVector<int>& card : dealCandidates(sorted, nbCards)) {
        QString positions;
        for (int p : card)
            positions += QString::number(p);
        cards.append(positions);
    }
    // The separator tells the empty cases apart: two cards without candidates give "|", no cards
    // give an empty text.
    QCOMPARE(cards.join('|'), dealt);
}

// The card makes the physical then the internal channel of each endpoint
// channel, endpoint by endpoint in the order capture 1-2, capture 3-4,
// render 1-2, render 3-4; the list still ends in the card's order.
void AudioLogicTests::channelListOrder()
{
    struct Endpoint {
        bool capture;
        int pair;
    };
    QVector<ChannelKey> list;
    for (Endpoint e : {Endpoint{true, 0}, Endpoint{true, 1}, Endpoint{false, 0}, Endpoint{false, 1}})
        for (int k = 0; k < 2; ++k) {
            // Pair 0 covers the channels 0 and 1, pair 1 the channels 2 and 3.
            int number = k + 2 * e.pair;
            // A capture endpoint: a physical input and a recording channel;
            // a render endpoint: a physical output and a playback channel.
            for (bool internal : {false, true}) {
                // The first field is "out". For capture, the physical channel is an input and the
                // internal one an output; for render it is the reverse, so "out" is true just when
                // both flags agree.
                ChannelKey key{internal == e.capture, internal, number};
                list.insert(channelPosition(list, key), key);
            }
        }
    QStringList order;
    for (const ChannelKey& k : list)
        order.append(QStringLiteral("%1%2%3").arg(k.out ? "O" : "I").arg(k.internal ? "i" : "p").arg(k.number));
    // Inputs come before outputs, with internal channels first among the inputs but last among the
    // outputs, so the physical ones meet in the middle.
    QCOMPARE(order.join(' '), QStringLiteral("Ii0 Ii1 Ii2 Ii3 Ip0 Ip1 Ip2 Ip3 Op0 Op1 Op2 Op3 Oi0 Oi1 Oi2 Oi3"));

    // Within a class, a number goes before the first that is not smaller.
    QVector<ChannelKey> some = {{false, false, 1}, {false, false, 3}, {true, false, 0}};
    // 2 goes between 1 and 3, and an equal 3 goes before the one present. 5 is larger than both
    // but still stays ahead of the output at position 2.
    QCOMPARE(channelPosition(some, {false, false, 2}), 1);
    QCOMPARE(channelPosition(some, {false, false, 3}), 1);
    QCOMPARE(channelPosition(some, {false, false, 5}), 2);
    // The class outranks the number: an internal input goes before all physical ones even as 9,
    // and an internal output goes after the physical output.
    QCOMPARE(channelPosition(some, {false, true, 9}), 0);
    QCOMPARE(channelPosition(some, {true, true, 0}), 3);
}

void AudioLogicTests::hardwareInputIndexes()
{
    // The two halves change places: with 8 inputs h is 4, so 0 gives 0 + 4 = 4 and 4 gives 4 - 4 =
    // 0.
    const int expected8[] = {4, 5, 6, 7, 0, 1, 2, 3};
    for (int i = 0; i < 8; ++i)
        QCOMPARE(Route::hardwareInputIndex(i, 8), expected8[i]);
    // An odd count: h is rounded down.
    const int expected3[] = {1, 0, 1};
    // With 3 inputs h is 1: 0 gives 0 + 1 = 1, 1 gives 1 - 1 = 0 and 2 gives 2 - 1 = 1.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(Route::hardwareInputIndex(i, 3), expected3[i]);
}
