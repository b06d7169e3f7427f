// Channels and meters against a real machine: what the model holds is
// checked on the card, through another Core Audio client or the card's
// level indicators.
#include "channel_tests.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>

#include "audio_card.h"
#include "core_audio_peer.h"

using namespace audio;

namespace {

const QString kRec12 = endpointName("REC", 0);
const QString kPlay12 = endpointName("PLAY", 0);

QString label(const Channel* c)
{
    return QStringLiteral("%1%2 %3").arg(c->io() == Channel::In ? "in " : "out ").arg(c->typeName()).arg(c->number() + 1);
}

}  // namespace

void ChannelTests::channelListInTheCardsOrder()
{
    DetectedCards d({k1(true, "01234")});
    QStringList order;
    for (const Channel* c : d.manager.cardAt(0)->channels())
        order.append(label(c));
    QCOMPARE(order, QStringList({"in PLAY 1", "in PLAY 2", "in PLAY 3", "in PLAY 4", "in ANA 1", "in ANA 2",
                                 "in AES 3", "in AES 4", "out ANA 1", "out ANA 2", "out AES 3", "out AES 4",
                                 "out REC 1", "out REC 2", "out REC 3", "out REC 4"}));
    Channel* play = channel(d, Play1);
    QVERIFY(play->internal());
    QCOMPARE(play->color(), QColor("#4549ff"));
    QCOMPARE(channel(d, Aes3In)->color(), QColor("#9e45ff"));
    QCOMPARE(channel(d, Ana1Out)->color(), QColor("#fb45ff"));
    QCOMPARE(channel(d, Ana1In)->selection(), 0x00000000u);
    QCOMPARE(channel(d, Ana2In)->selection(), 0x00010000u);
    QCOMPARE(channel(d, Aes3Out)->selection(), 2u);
    QCOMPARE(channel(d, Aes3In)->audioMeter()->typeList(), QStringList({"Peak Programme Meter", "VU Meter"}));
    QCOMPARE(d.boxes.count(), 0);
}

void ChannelTests::physicalGainClampedAndWritten()
{
    DetectedCards d({sineCard()});
    d.machine.control("clock 0 hold");
    Channel* ana1 = channel(d, Ana1In);
    QSignalSpy gain(ana1, &Channel::gainChanged);
    QSignalSpy config(d.manager.cardAt(0), &Card::configChanged);
    ana1->setGain(500);
    QCOMPARE(ana1->gain(), 120);
    QCOMPARE(peerNode(kRec12, "External in volume", 0), 120);
    QCOMPARE(cardGain(stepIndicators(d)[Ana1In]), 12.0f);
    ana1->setGain(120);
    ana1->setGain(200);
    QCOMPARE(gain.count(), 1);
    ana1->setGain(-2000);
    QCOMPARE(ana1->gain(), -900);
    QCOMPARE(peerNode(kRec12, "External in volume", 0), -900);
    ana1->setGain(-105);
    QCOMPARE(peerNode(kRec12, "External in volume", 0), -105);
    QCOMPARE(cardGain(stepIndicators(d)[Ana1In]), -10.5f);
    QCOMPARE(gain.count(), 3);
    QCOMPARE(config.count(), 3);
    // The other input of the endpoint is untouched.
    QCOMPARE(peerNode(kRec12, "External in volume", 1 << 16), channel(d, Ana2In)->gain());
    // An output's analog gain lives in the model only.
    Channel* out = channel(d, Ana1Out);
    QSignalSpy analog(out, &Channel::analogGainChanged);
    int before = *peerNode(kRec12, "Analog in gain", 0);
    out->setAnalogGain(1000);
    QCOMPARE(out->analogGain(), 400);
    QCOMPARE(analog.count(), 1);
    QCOMPARE(peerNode(kRec12, "Analog in gain", 0), before);
    QCOMPARE(d.boxes.count(), 0);
}

// The driver's volume nodes count tenths of a decibel, which the system
// reports as 1/65536 dB: the channel's gain is that level times 65536.
void ChannelTests::internalGainReachesTheDriverUnscaled()
{
    DetectedCards d({sineCard()});
    d.machine.control("clock 0 hold");
    Card* card = d.manager.cardAt(0);
    card->reset();  // physical input k to recording channel k at 0 dB
    Channel* rec1 = channel(d, Rec1);
    QVERIFY(rec1->internal());
    rec1->setGain(-105);
    QCOMPARE(cardGain(stepIndicators(d)[Rec1]), -10.5f);
    rec1->setGain(-2000);
    QCOMPARE(rec1->gain(), -900);
    QCOMPARE(cardGain(stepIndicators(d)[Rec1]), -90.0f);
    // Playback 1 and 2 share an endpoint: each keeps its own level.
    Channel* play1 = channel(d, Play1);
    Channel* play2 = channel(d, Play1 + 1);
    play1->setGain(-200);
    play2->setGain(35);
    card->wasapiPoll();
    QCOMPARE(play1->gain(), -200);
    QCOMPARE(play2->gain(), 35);
    // A fresh model reads the same from the card.
    d.manager.detectCards();
    QCOMPARE(channel(d, Play1)->gain(), -200);
    QCOMPARE(channel(d, Play1 + 1)->gain(), 35);
    QCOMPARE(channel(d, Rec1)->gain(), -900);
    QCOMPARE(d.boxes.count(), 0);
}

void ChannelTests::microphoneSettings()
{
    DetectedCards d({k1(true, "01234")});
    Channel* ana2 = channel(d, Ana2In);
    const uint32_t sel = 1 << 16;
    QSignalSpy phantom(ana2, &Channel::phantomChanged);
    ana2->setPhantom(true);  // the microphone is off
    QCOMPARE(phantom.count(), 0);
    QCOMPARE(peerNode(kRec12, "MIC Phantom supply", sel), 0);
    ana2->setMic(true);
    QCOMPARE(peerNode(kRec12, "MIC Enabled", sel), 1);
    ana2->setPhantom(true);
    QCOMPARE(phantom.count(), 1);
    QCOMPARE(peerNode(kRec12, "MIC Phantom supply", sel), 1);
    ana2->setMicGain(655);
    QCOMPARE(ana2->micGain(), 650);
    QCOMPARE(peerNode(kRec12, "MIC preampli gain", sel), 65);
    ana2->setMicGain(-5);
    QCOMPARE(ana2->micGain(), 0);
    QCOMPARE(peerNode(kRec12, "MIC preampli gain", sel), 0);
    // Switching the microphone off switches its phantom supply off first.
    ana2->setMic(false);
    QVERIFY(!ana2->phantom());
    QCOMPARE(phantom.count(), 2);
    QCOMPARE(peerNode(kRec12, "MIC Phantom supply", sel), 0);
    QCOMPARE(peerNode(kRec12, "MIC Enabled", sel), 0);
    ana2->setMic(true);
    // Another program sets 42 dB: the poll shows 420 tenths.
    QCOMPARE(peerNode(kRec12, "MIC preampli gain", sel, 42), 42);
    d.manager.cardAt(0)->wasapiPoll();
    QCOMPARE(ana2->micGain(), 420);
    QCOMPARE(d.boxes.count(), 0);
}

void ChannelTests::microphoneIgnoredWhereThereIsNone()
{
    DetectedCards d({k1(true, "01234"), k1(false, "00077")});
    QList<Channel*> none = {channel(d, Ana1Out), channel(d, Aes3In), channel(d, Play1), channel(d, Rec1),
                            channel(d, Ana1In, 1)};
    for (Channel* c : none) {
        QSignalSpy mic(c, &Channel::micChanged);
        QSignalSpy config(c, &Channel::configChanged);
        c->setMic(true);
        c->setPhantom(true);
        QVERIFY(!c->mic());
        QVERIFY(!c->phantom());
        QCOMPARE(mic.count(), 0);
        QCOMPARE(config.count(), 0);
    }
    // Nothing reached input 0's microphone through the output's selection.
    QCOMPARE(peerNode(kRec12, "MIC Enabled", 0), 0);
    channel(d, Ana1Out)->setMicGain(300);
    QCOMPARE(peerNode(kRec12, "MIC preampli gain", 0), 0);
    QCOMPARE(d.boxes.count(), 0);
}

// A change made by another program shows after one poll; a value outside
// the channel's range is clamped and written back.
void ChannelTests::pollPicksUpAnotherProgram()
{
    DetectedCards d({k1(true, "01234")});
    Channel* ana2 = channel(d, Ana2In);
    QSignalSpy gain(ana2, &Channel::gainChanged);
    QSignalSpy mute(ana2, &Channel::muteChanged);
    QVERIFY(peerNode(kRec12, "External in volume", 1 << 16, -300));
    QVERIFY(peerNode(kRec12, "External in mute", 1 << 16, 1));
    QVERIFY(peerNode(kRec12, "Analog in gain", 1 << 16, 55));
    d.manager.cardAt(0)->wasapiPoll();
    QCOMPARE(gain.count(), 1);
    QCOMPARE(ana2->gain(), -300);
    QVERIFY(ana2->mute());
    QCOMPARE(mute.count(), 1);
    QCOMPARE(ana2->analogGain(), 55);
    QVERIFY(peerNode(kRec12, "External in volume", 1 << 16, -901));
    d.manager.cardAt(0)->wasapiPoll();
    QCOMPARE(ana2->gain(), -900);
    QCOMPARE(peerNode(kRec12, "External in volume", 1 << 16), -900);
    d.manager.cardAt(0)->wasapiPoll();
    QCOMPARE(gain.count(), 2);
    QCOMPARE(d.boxes.count(), 0);
}

// Another client selects a cross-point, the model polls everything in
// between (its own selections), and the other client's next access still
// uses its own selection.
void ChannelTests::selectionBelongsToEachThread()
{
    DetectedCards d({k1(true, "01234")});
    Route* r = d.manager.cardAt(0)->mixer()->routeAt(7, 2);  // hardware input 3, output 2
    r->setActivated(true);
    r->setGain(-70);
    auto seen = peerSelectedRead(kPlay12, "Mixer", (3u << 16) + 2u, [&] { d.manager.cardAt(0)->wasapiPoll(); });
    QCOMPARE(seen, -70);
    QCOMPARE(d.boxes.count(), 0);
}

void ChannelTests::metersFollowTheSines()
{
    DetectedCards d({sineCard()});
    d.machine.control("clock 0 hold");
    Card* card = d.manager.cardAt(0);
    AudioMeter* ana1 = channel(d, Ana1In)->audioMeter();
    AudioMeter* ana2 = channel(d, Ana2In)->audioMeter();
    QSignalSpy levels(ana1, &AudioMeter::levelChanged);
    QSignalSpy config(ana1, &AudioMeter::configChanged);
    d.machine.control("clock 0 step 4800");
    card->apiPoll();
    QVERIFY2(std::abs(ana1->level() + 60) <= 1, qPrintable(QString::number(ana1->level())));
    QVERIFY2(std::abs(ana2->level() + 120) <= 1, qPrintable(QString::number(ana2->level())));
    QCOMPARE(levels.count(), 1);
    QCOMPARE(config.count(), 0);
    ana1->setType(AudioMeter::VU_Meter);
    QCOMPARE(config.count(), 1);
    d.machine.control("clock 0 step 4800");
    card->apiPoll();
    QVERIFY2(std::abs(ana1->level() + 90) <= 1, qPrintable(QString::number(ana1->level())));
    // Before the gain: a gain of -20 dB moves the post-gain reading only.
    channel(d, Ana1In)->setGain(-200);
    ana1->setType(AudioMeter::Peak_Programme_Meter);
    d.machine.control("clock 0 step 4800");
    card->apiPoll();
    QVERIFY2(std::abs(ana1->level() + 260) <= 1, qPrintable(QString::number(ana1->level())));
    ana1->setIsPostGain(false);
    d.machine.control("clock 0 step 4800");
    card->apiPoll();
    QVERIFY2(std::abs(ana1->level() + 60) <= 1, qPrintable(QString::number(ana1->level())));
    // Clipping: the -6 dBFS sine is over a -10 dB threshold, the -12 dBFS
    // one is not.
    QVERIFY(!ana1->isClipping());
    card->setClippingThreshold(-10);
    d.machine.control("clock 0 step 4800");
    card->apiPoll();
    QVERIFY(ana1->isClipping());
    QVERIFY(!ana2->isClipping());
    // Silence shows the meter's floor.
    AudioMeter* aes4 = channel(d, Aes3In + 1)->audioMeter();
    QCOMPARE(aes4->level(), aes4->minLevel());
    QCOMPARE(d.boxes.count(), 0);
}

void ChannelTests::resetBringsDefaultsBack()
{
    DetectedCards d({k1(true, "01234")});
    Channel* ana1 = channel(d, Ana1In);
    ana1->setGain(-300);
    ana1->setMute(true);
    ana1->setAnalogGain(100);
    ana1->setMic(true);
    ana1->setMicGain(300);
    ana1->setPhantom(true);
    ana1->audioMeter()->setType(AudioMeter::VU_Meter);
    ana1->audioMeter()->setIsPostGain(false);
    ana1->reset();
    QCOMPARE(ana1->gain(), 0);
    QVERIFY(!ana1->mute());
    QCOMPARE(ana1->analogGain(), 0);
    QCOMPARE(ana1->micGain(), 0);
    QVERIFY(!ana1->mic());
    QVERIFY(!ana1->phantom());
    QCOMPARE(ana1->audioMeter()->type(), AudioMeter::Peak_Programme_Meter);
    QVERIFY(ana1->audioMeter()->isPostGain());
    for (const char* node : {"External in volume", "External in mute", "MIC Enabled", "MIC Phantom supply",
                             "MIC preampli gain"})
        QCOMPARE(peerNode(kRec12, node, 0), 0);
    QCOMPARE(d.boxes.count(), 0);
}

// The card goes away: the poll's first failure is shown once, and the model
// keeps its values.
void ChannelTests::removedCardShownOnce()
{
    DetectedCards d({k1(true, "01234")});
    Channel* ana1 = channel(d, Ana1In);
    ana1->setGain(-40);
    d.machine.control("remove 0");
    Card* card = d.manager.cardAt(0);
    card->wasapiPoll();
    card->wasapiPoll();
    QCOMPARE(d.boxes.count(), 1);
    QVERIFY2(d.boxes.texts().first().startsWith("WASAPI : "), qPrintable(d.boxes.texts().first()));
    QCOMPARE(ana1->gain(), -40);
    // A setter's failing write is shown each time, and the value taken.
    ana1->setGain(-50);
    QCOMPARE(ana1->gain(), -50);
    QCOMPARE(d.boxes.count(), 2);
    QCOMPARE(d.boxes.texts().last(), QStringLiteral("WASAPI : Channels selection property was not accessed successfully."));
}
