// Endpoint discovery against real machines: which endpoints each card
// gets, in which order, and the topology nodes found on them.
#include "wasapi_device_tests.h"

#include <QTest>

#include "audio_card.h"
#include "core_audio_peer.h"

using audio::endpointName;

namespace {

QStringList names(const QVector<WasapiDevice*>& endpoints)
{
    QStringList n;
    for (const WasapiDevice* e : endpoints)
        n.append(e->name());
    return n;
}

QStringList cardEndpoints(int instance)
{
    return {endpointName("REC", 0, instance), endpointName("REC", 1, instance), endpointName("PLAY", 0, instance),
            endpointName("PLAY", 1, instance)};
}

}  // namespace

void WasapiDeviceTests::endpointsPerCard()
{
    DetectedCards d({k1(true, "01234"), k1(false, "04321")});
    QCOMPARE(d.manager.nbCards(), 2);
    Card* first = d.manager.cardAt(0);
    Card* second = d.manager.cardAt(1);
    QCOMPARE(names(first->endpoints()), cardEndpoints(1));
    QCOMPARE(names(second->endpoints()), cardEndpoints(2));
    const int flows[] = {1, 1, 0, 0};
    for (int i = 0; i < 4; ++i) {
        for (Card* c : {first, second}) {
            WasapiDevice* e = c->endpoints()[i];
            QCOMPARE(e->dataFlowValue(), flows[i]);
            QCOMPARE(e->pairIndex(), i % 2);
            QCOMPARE(e->type(), i % 2 ? WasapiDevice::AES : WasapiDevice::Analog);
            QCOMPARE(e->channelCount(), 2u);
            QCOMPARE(e->parent(), c);
            QVERIFY(e->format());
            QCOMPARE(int(e->format()->Format.wFormatTag), 0xFFFE);
            QCOMPARE(int(e->format()->Format.nChannels), 2);
        }
        QCOMPARE(first->endpoints()[i]->cardIndex(), 0u);
        QCOMPARE(second->endpoints()[i]->cardIndex(), 1u);
    }
    // Every other active endpoint of the computer (its own audio device)
    // is examined and left out.
    QStringList foreign = activeEndpointNames();
    for (const QString& n : cardEndpoints(1) + cardEndpoints(2))
        QCOMPARE(foreign.removeAll(n), 1);
    for (const QString& n : foreign)
        QVERIFY2(!n.contains("VELMORA OSTREL"), qPrintable(n));
    QCOMPARE(d.boxes.count(), 0);
}

// One card asked for while two are present: the smallest instance only;
// three asked for: the third list stays empty.
void WasapiDeviceTests::endpointsDealtToTheCardsAsked()
{
    DetectedCards d({"k1", "k1"}, false);
    auto one = d.manager.detectWasapiDevices(1);
    QCOMPARE(one.size(), 1);
    QCOMPARE(names(one[0]), cardEndpoints(1));
    auto three = d.manager.detectWasapiDevices(3);
    QCOMPARE(three.size(), 3);
    QCOMPARE(names(three[1]), cardEndpoints(2));
    for (WasapiDevice* e : three[1])
        QCOMPARE(e->cardIndex(), 1u);
    QVERIFY(three[2].isEmpty());
    QVERIFY(d.manager.detectWasapiDevices(0).isEmpty());
    for (const auto& lists : {one, three})
        for (const auto& list : lists)
            qDeleteAll(list);
    QCOMPARE(d.boxes.count(), 0);
}

// A capture endpoint of the analog pair looks for the analog gain; render
// endpoints and the AES capture endpoint do not.
void WasapiDeviceTests::namedNodesFound()
{
    DetectedCards d({k1(true, "01234")});
    const auto& e = d.manager.cardAt(0)->endpoints();
    using Node = WasapiDevice::Node;
    for (WasapiDevice* endpoint : e) {
        for (Node n : {Node::ChannelsSelection, Node::ExternalVolume, Node::ExternalMute, Node::Mixer, Node::MixerMute,
                       Node::MicEnabled, Node::MicPhantom, Node::MicPreampGain})
            QVERIFY2(endpoint->node(n), qPrintable(endpoint->name()));
        bool analogCapture = endpoint->isCapture() && endpoint->type() == WasapiDevice::Analog;
        QCOMPARE(endpoint->analogInGain() != nullptr, analogCapture);
        QVERIFY(endpoint->endpointVolume());
        QVERIFY(endpoint->meterInformation());
        QVERIFY(!endpoint->audioClient());
    }
    QCOMPARE(d.boxes.count(), 0);
}

void WasapiDeviceTests::cardWithoutMicrophoneOption()
{
    DetectedCards d({k1(false, "00077")});
    for (WasapiDevice* endpoint : d.manager.cardAt(0)->endpoints()) {
        QVERIFY(endpoint->channelsSelection());
        QVERIFY(!endpoint->micEnabled());
        QVERIFY(!endpoint->micPhantom());
        QVERIFY(!endpoint->micPreampGain());
    }
    // Its analog inputs read no microphone state and take none.
    Channel* ana1 = audio::channel(d, audio::Ana1In);
    QVERIFY(!ana1->micAvailable());
    ana1->setMicGain(300);  // stored in the model only: the card has no preamplifier
    QCOMPARE(ana1->micGain(), 300);
    d.manager.cardAt(0)->wasapiPoll();
    QCOMPARE(ana1->micGain(), 300);
    QCOMPARE(d.boxes.count(), 0);
}

// A card whose endpoints were not found has no channels, an empty matrix
// and no groups; its polls and reset go on quietly.
void WasapiDeviceTests::cardWithoutEndpoints()
{
    DetectedCards d({"k1"});
    Card bare(d.manager.cardAt(0)->api(), {});
    QVERIFY(bare.channels().isEmpty());
    QCOMPARE(bare.mixer()->nbChannelsIn(), 0);
    QCOMPARE(bare.mixer()->nbChannelsOut(), 0);
    QCOMPARE(bare.monitoringInputs()->nbChannelsGroups(), 0);
    bare.wasapiPoll();
    bare.apiPoll();
    bare.reset();
    QCOMPARE(bare.mixer()->route(0, 0), nullptr);
    QCOMPARE(d.boxes.texts(), QStringList({"Mixer channel in 1 access : Attempting to access elements out of defined range."}));
}
