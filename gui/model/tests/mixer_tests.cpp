// The mixer matrix against a real machine: cross-points checked through
// another Core Audio client and through the signal reaching the outputs.
#include "mixer_tests.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>

#include "audio_card.h"
#include "core_audio_peer.h"

using namespace audio;

namespace {

const QString kPlay12 = endpointName("PLAY", 0);

uint32_t crossPoint(int hwIn, int hwOut) { return (uint32_t(hwIn) << 16) + uint32_t(hwOut); }

}  // namespace

void MixerTests::routesAtHardwareIndexes()
{
    DetectedCards d({k1(true, "01234")});
    Mixer* m = d.manager.cardAt(0)->mixer();
    QCOMPARE(m->nbChannelsIn(), 8);
    QCOMPARE(m->nbChannelsOut(), 8);
    QCOMPARE(m->channelInAt(0), channel(d, Play1));
    QCOMPARE(m->channelOutAt(4), channel(d, Rec1));
    for (int j = 0; j < 8; ++j) {
        QCOMPARE(m->routeAt(0, j)->channelInIndex(), 4);
        QCOMPARE(m->routeAt(4, j)->channelInIndex(), 0);
        QCOMPARE(m->routeAt(5, j)->channelOutIndex(), j);
        QCOMPARE(m->routeAt(0, j)->device(), channel(d, Play1)->device());
    }
    // Each route reads its own cross-point at creation.
    QVERIFY(peerNode(kPlay12, "Mixer mute", crossPoint(0, 3), 0));
    QVERIFY(peerNode(kPlay12, "Mixer", crossPoint(0, 3), -77));
    d.manager.detectCards();
    Route* r = d.manager.cardAt(0)->mixer()->routeAt(4, 3);
    QVERIFY(r->activated());
    QCOMPARE(r->gain(), -77);
    QCOMPARE(d.boxes.count(), 0);
}

// On the card: model input 4 is physical input 0, whose sine reaches
// physical output 0 once route (4, 0) passes.
void MixerTests::routeReachesTheCardsMixer()
{
    DetectedCards d({sineCard()});
    d.machine.control("clock 0 hold");
    Card* card = d.manager.cardAt(0);
    card->reset();
    QVERIFY(!(stepIndicators(d)[Ana1Out].postPeak > -100.0f));
    card->mixer()->routeAt(4, 0)->setActivated(true);
    auto records = stepIndicators(d);
    QVERIFY2(std::abs(records[Ana1Out].postPeak + 6.0f) < 0.2f, qPrintable(QString::number(records[Ana1Out].postPeak)));
    card->mixer()->routeAt(4, 0)->setGain(-100);
    records = stepIndicators(d);
    QVERIFY2(std::abs(records[Ana1Out].postPeak + 16.0f) < 0.2f, qPrintable(QString::number(records[Ana1Out].postPeak)));
    // Model input 0 is playback 1, silent: its route adds nothing.
    card->mixer()->routeAt(4, 0)->setActivated(false);
    card->mixer()->routeAt(0, 0)->setActivated(true);
    QVERIFY(!(stepIndicators(d)[Ana1Out].postPeak > -100.0f));
    QCOMPARE(d.boxes.count(), 0);
}

void MixerTests::outOfRangeShownOnce()
{
    DetectedCards d({"k1"});
    Mixer* m = d.manager.cardAt(0)->mixer();
    const QString range = QStringLiteral(" access : Attempting to access elements out of defined range.");
    QCOMPARE(m->route(-1, 0), nullptr);
    QCOMPARE(m->route(0, 8), nullptr);
    QCOMPARE(m->route(9, 9), nullptr);  // the input is checked first
    QCOMPARE(m->channelIn(8), nullptr);
    QCOMPARE(m->channelOut(-1), nullptr);
    QCOMPARE(d.boxes.texts(), QStringList({"Mixer channel in 0" + range, "Mixer channel out 9" + range,
                                           "Mixer channel in 10" + range, "Mixer channel in 9" + range,
                                           "Mixer channel out 0" + range}));
    QVERIFY(m->route(7, 7));
    QCOMPARE(d.boxes.count(), 5);
}

// A cut cross-point keeps the card's own gain: the model's gain is written
// only while the route is activated, and a poll brings the card's back.
void MixerTests::gainWrittenOnlyWhenActivated()
{
    DetectedCards d({"k1"});
    Mixer* m = d.manager.cardAt(0)->mixer();
    Route* cut = m->routeAt(1, 6);  // hardware input 5, output 6
    cut->setActivated(false);
    QCOMPARE(peerNode(kPlay12, "Mixer mute", crossPoint(5, 6)), 1);
    int cardGain = *peerNode(kPlay12, "Mixer", crossPoint(5, 6));
    QSignalSpy gain(cut, &Route::gainChanged);
    QSignalSpy config(m, &Mixer::configChanged);
    cut->setGain(300);
    QCOMPARE(cut->gain(), 120);
    QCOMPARE(peerNode(kPlay12, "Mixer", crossPoint(5, 6)), cardGain);
    m->wasapiPoll();
    QCOMPARE(cut->gain(), std::clamp(cardGain, -900, 120));
    QCOMPARE(gain.count(), cardGain == 120 ? 1 : 2);
    QCOMPARE(config.count(), gain.count());
    Route* open = m->routeAt(1, 6);
    open->setActivated(true);
    open->setGain(-55);
    QCOMPARE(peerNode(kPlay12, "Mixer", crossPoint(5, 6)), -55);
    QCOMPARE(peerNode(kPlay12, "Mixer mute", crossPoint(5, 6)), 0);
    QCOMPARE(d.boxes.count(), 0);
}

void MixerTests::unavailableRouteIsCut()
{
    DetectedCards d({"k1"});
    Route* r = d.manager.cardAt(0)->mixer()->routeAt(2, 2);
    r->setActivated(true);
    QSignalSpy available(r, &Route::availableChanged);
    QSignalSpy config(r, &Route::configChanged);
    r->setAvailable(false);
    QVERIFY(!r->activated());
    QCOMPARE(peerNode(kPlay12, "Mixer mute", crossPoint(6, 2)), 1);
    QCOMPARE(available.count(), 1);
    QCOMPARE(config.count(), 1);  // the cut, not the availability
    r->setAvailable(true);
    QVERIFY(!r->activated());
    QCOMPARE(peerNode(kPlay12, "Mixer mute", crossPoint(6, 2)), 1);
    QCOMPARE(d.boxes.count(), 0);
}

void MixerTests::crossPointChangedElsewhereIsPickedUp()
{
    DetectedCards d({"k1"});
    Card* card = d.manager.cardAt(0);
    Route* r = card->mixer()->routeAt(4, 1);  // hardware input 0, output 1
    r->setActivated(false);
    QSignalSpy activated(r, &Route::activatedChanged);
    QVERIFY(peerNode(kPlay12, "Mixer mute", crossPoint(0, 1), 0));
    QVERIFY(peerNode(kPlay12, "Mixer", crossPoint(0, 1), -120));
    // Through the manager's timer: one poll is enough.
    QVERIFY(activated.wait(1000));
    QVERIFY(r->activated());
    QCOMPARE(r->gain(), -120);
    QCOMPARE(d.boxes.count(), 0);
}

// After the reset playback k feeds physical output k and physical input k
// feeds recording channel k, at 0 dB, and nothing else passes.
void MixerTests::resetLeavesTheDiagonal()
{
    DetectedCards d({sineCard()});
    d.machine.control("clock 0 hold");
    Card* card = d.manager.cardAt(0);
    Mixer* m = card->mixer();
    m->setMode(Mixer::Lite);
    m->setReducedMatrix(true);
    m->routeAt(5, 0)->setActivated(true);  // physical input 1 to physical output 0
    m->routeAt(5, 0)->setGain(-30);
    m->routeAt(4, 4)->setActivated(false);
    card->reset();
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            Route* r = m->routeAt(i, j);
            QCOMPARE(r->activated(), i == j);
            QCOMPARE(r->gain(), 0);
            QCOMPARE(peerNode(kPlay12, "Mixer mute", crossPoint(r->channelInIndex(), j)), i == j ? 0 : 1);
        }
    QCOMPARE(peerNode(kPlay12, "Mixer", crossPoint(4, 0)), 0);
    QVERIFY(!m->reducedMatrix());
    QCOMPARE(m->mode(), Mixer::Lite);
    // On the card: the -6 dBFS sine of input 0 reaches recording 1 at 0 dB,
    // nothing reaches physical output 0.
    auto records = stepIndicators(d);
    QVERIFY2(std::abs(records[Rec1].prePeak + 6.0f) < 0.2f, qPrintable(QString::number(records[Rec1].prePeak)));
    QVERIFY(std::abs(records[Rec1 + 1].prePeak + 12.0f) < 0.2f);
    QVERIFY(!(records[Ana1Out].postPeak > -100.0f));
    QCOMPARE(d.boxes.count(), 0);
}
