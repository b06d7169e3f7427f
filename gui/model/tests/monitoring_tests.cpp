// Monitoring groups against a real machine: grouping, merge and split,
// linked gain and solo, whose mutes are checked on the card.
#include "monitoring_tests.h"

#include <QSignalSpy>
#include <QTest>

#include "audio_card.h"
#include "core_audio_peer.h"

using namespace audio;

namespace {

// Gathers the names in index order, so that one comparison in a test checks the number of groups,
// their order and their names together.
QStringList groupNames(const Monitoring* m)
{
    QStringList names;
    for (int i = 0; i < m->nbChannelsGroups(); ++i)
        names.append(m->channelsGroupAt(i)->name());
    return names;
}

// Flattens the groups into one flag per channel. For the inputs these are PLAY 1 to 4, ANA 1, ANA
// 2, AES 3, AES 4; merging or splitting neighbours moves no flag, so position 5 is ANA 2 before
// and after it.
QList<bool> mutes(const Monitoring* m)
{
    QList<bool> v;
    for (int i = 0; i < m->nbChannelsGroups(); ++i)
        for (const Channel* c : m->channelsGroupAt(i)->channels())
            v.append(c->mute());
    return v;
}

// Inputs are read back from the card through the recording endpoints, with the channel number in
// the upper 16 bits of the node index: 1 << 16 is ANA 2 on REC 1-2, 2 << 16 is AES 3 on REC 3-4.
const QString kRec12 = endpointName("REC", 0);
const QString kRec34 = endpointName("REC", 1);

}  // namespace

void MonitoringTests::groupsAtConstruction()
{
    DetectedCards d({k1(true, "01234")});
    Card* card = d.manager.cardAt(0);
    // Analog channels start as single groups, computer and digital ones as pairs, so eight
    // channels make five groups. The group indexes in the tests below count along this list.
    QCOMPARE(groupNames(card->monitoringInputs()), QStringList({"PLAY 1-2", "PLAY 3-4", "ANA 1", "ANA 2", "AES 3-4"}));
    QCOMPARE(groupNames(card->monitoringOutputs()), QStringList({"ANA 1", "ANA 2", "AES 3-4", "REC 1-2", "REC 3-4"}));
    Monitoring* in = card->monitoringInputs();
    QCOMPARE(in->soloIndex(), -1);
    QCOMPARE(in->nbSolos(), 1u);
    QCOMPARE(in->headphones(), nullptr);
    ChannelsGroup* aes = in->channelsGroupAt(4);
    QCOMPARE(aes->type(), Channel::AES);
    QCOMPARE(aes->io(), Channel::In);
    QVERIFY(!aes->internal());
    QVERIFY(!aes->linked());
    QCOMPARE(aes->channelAt(1), channel(d, Aes3In + 1));
}

void MonitoringTests::mergeMakesTheSecondFollow()
{
    DetectedCards d({k1(true, "01234")});
    Monitoring* in = d.manager.cardAt(0)->monitoringInputs();
    Channel* ana1 = channel(d, Ana1In);
    ana1->setGain(-150);
    ana1->setMute(true);
    ana1->setAnalogGain(200);
    // The spies are made after the setters, so they count what the merge does and not the changes
    // to ANA 1.
    QSignalSpy groups(in, &Monitoring::nbChannelsGroupsChanged);
    QSignalSpy config(in, &Monitoring::configChanged);
    QVERIFY(in->canChannelMerge(2));
    in->mergeChannels(2);
    QCOMPARE(groupNames(in), QStringList({"PLAY 1-2", "PLAY 3-4", "ANA 1-2", "AES 3-4"}));
    QCOMPARE(groups.count(), 1);
    QVERIFY(config.count() >= 2);  // the group's channels and name, the count
    Channel* ana2 = channel(d, Ana2In);
    // Nothing in this test set ANA 2, so these values can only come from the first channel of the
    // merged group; the nodes below show that they went on to the card too.
    QCOMPARE(ana2->gain(), -150);
    QVERIFY(ana2->mute());
    QCOMPARE(ana2->analogGain(), 200);
    QCOMPARE(peerNode(kRec12, "External in volume", 1 << 16), -150);
    QCOMPARE(peerNode(kRec12, "External in mute", 1 << 16), 1);
    QCOMPARE(peerNode(kRec12, "Analog in gain", 1 << 16), 200);
    QCOMPARE(d.boxes.count(), 0);
}

void MonitoringTests::mergeAndSplitTests()
{
    DetectedCards d({k1(true, "01234")});
    Monitoring* in = d.manager.cardAt(0)->monitoringInputs();
    Monitoring* out = d.manager.cardAt(0)->monitoringOutputs();
    QVERIFY(!in->canChannelMerge(3));  // ANA 2 with AES 3: ANA 2's number is odd
    QVERIFY(!in->canChannelMerge(4));  // the last group
    QVERIFY(!in->canChannelMerge(0));  // PLAY 1-2 holds two channels
    QVERIFY(!in->canChannelMerge(-1));
    // Splitting needs a group of two channels: index 4 is AES 3-4, index 2 is the single ANA 1 and
    // index 5 is past the end.
    QVERIFY(in->canChannelSplit(4));
    QVERIFY(!in->canChannelSplit(2));
    QVERIFY(!in->canChannelSplit(5));
    in->mergeChannels(3);  // refused quietly
    QCOMPARE(in->nbChannelsGroups(), 5);
    in->splitChannels(4);
    QCOMPARE(groupNames(in), QStringList({"PLAY 1-2", "PLAY 3-4", "ANA 1", "ANA 2", "AES 3", "AES 4"}));
    QVERIFY(in->canChannelMerge(4));
    // Outputs: AES 4 then REC 1 differ in being internal.
    out->splitChannels(2);
    // The split of AES 3-4 put one more group in front, so REC 1-2 has moved from index 3 to index
    // 4.
    out->splitChannels(4);
    QCOMPARE(groupNames(out), QStringList({"ANA 1", "ANA 2", "AES 3", "AES 4", "REC 1", "REC 2", "REC 3-4"}));
    QVERIFY(!out->canChannelMerge(3));
    QVERIFY(out->canChannelMerge(4));
    QVERIFY(!out->canChannelMerge(1));  // ANA 2 (odd) with AES 3
    QCOMPARE(d.boxes.count(), 0);
}

void MonitoringTests::splitKeepsLinked()
{
    DetectedCards d({k1(true, "01234")});
    Monitoring* in = d.manager.cardAt(0)->monitoringInputs();
    QSignalSpy config(in, &Monitoring::configChanged);
    // Linked is set before the split, so the second half can only have it from the group it was
    // split off.
    in->channelsGroupAt(0)->setLinked(true);
    in->splitChannels(0);
    QCOMPARE(groupNames(in).mid(0, 2), QStringList({"PLAY 1", "PLAY 2"}));
    QVERIFY(in->channelsGroupAt(1)->linked());
    // The new group's changes mark the session unsaved like any other.
    int before = config.count();
    in->channelsGroupAt(1)->setName("Talkback");
    QCOMPARE(config.count(), before + 1);
}

void MonitoringTests::soloOfASplitComputerPair()
{
    DetectedCards d({sineCard()});
    d.machine.control("clock 0 hold");
    Monitoring* in = d.manager.cardAt(0)->monitoringInputs();
    in->splitChannels(0);  // PLAY 1, PLAY 2, PLAY 3-4, ANA 1, ANA 2, AES 3-4
    QSignalSpy solo(in, &Monitoring::soloIndexChanged);
    // Index 1 is PLAY 2, but the two halves of a split computer pair solo together: the solo
    // starts at PLAY 1, index 0, and spans two groups.
    in->activateSolo(1);
    QCOMPARE(in->soloIndex(), 0);
    QCOMPARE(in->nbSolos(), 2u);
    QCOMPARE(solo.count(), 1);
    QCOMPARE(mutes(in), QList<bool>({false, false, true, true, true, true, true, true}));
    QCOMPARE(peerNode(kRec12, "External in mute", 0), 1);
    QCOMPARE(peerNode(kRec34, "External in mute", 3 << 16), 1);
    // A muted input's amplifier is at silence on the card.
    auto records = stepIndicators(d);
    QCOMPARE(cardGain(records[Ana1In]), -90.1f);
    QCOMPARE(cardGain(records[Ana1In + 2]), -90.1f);
    // A split analog input solos alone.
    in->activateSolo(4);
    QCOMPARE(in->soloIndex(), 4);
    QCOMPARE(in->nbSolos(), 1u);
    QCOMPARE(mutes(in), QList<bool>({true, true, true, true, true, false, true, true}));
    QCOMPARE(peerNode(kRec12, "External in mute", 1 << 16), 0);
    QCOMPARE(peerNode(kRec12, "External in mute", 0), 1);
    in->activateSolo(-1);
    QCOMPARE(mutes(in), QList<bool>({false, false, false, false, false, false, false, false}));
    QCOMPARE(peerNode(kRec12, "External in mute", 0), 0);
    QCOMPARE(cardGain(stepIndicators(d)[Ana1In]), 0.0f);
    QVERIFY(in->savedMutes().isEmpty());
    in->activateSolo(17);  // no such group: ignored
    QCOMPARE(in->soloIndex(), -1);
    QCOMPARE(d.boxes.count(), 0);
}

void MonitoringTests::soloRestoresTheMutesBeforeIt()
{
    DetectedCards d({k1(true, "01234")});
    Monitoring* out = d.manager.cardAt(0)->monitoringOutputs();
    channel(d, Ana1Out)->setMute(true);
    const QList<bool> before = mutes(out);
    out->activateSolo(3);
    // The second solo starts while the mutes of the first are set. Those must not be saved as the
    // ones to go back to, or the end of the solo would leave everything but REC 1-2 muted.
    out->activateSolo(1);
    QCOMPARE(mutes(out), QList<bool>({true, false, true, true, true, true, true, true}));
    out->activateSolo(-1);
    QCOMPARE(mutes(out), before);
    QCOMPARE(peerNode(endpointName("PLAY", 0), "External out mute", 0), 1);
    QCOMPARE(peerNode(endpointName("PLAY", 0), "External out mute", 1), 0);
    QCOMPARE(d.boxes.count(), 0);
}

void MonitoringTests::soloFollowsMergesAndSplits()
{
    DetectedCards d({k1(true, "01234")});
    Monitoring* in = d.manager.cardAt(0)->monitoringInputs();
    in->activateSolo(4);  // AES 3-4
    in->splitChannels(4);
    // Both halves of the soloed pair stay soloed: the index stays on AES 3 and the count of 2
    // takes in AES 4.
    QCOMPARE(in->soloIndex(), 4);
    QCOMPARE(in->nbSolos(), 2u);
    in->mergeChannels(4);
    QCOMPARE(in->soloIndex(), 4);
    QCOMPARE(in->nbSolos(), 1u);
    // Merging the two analog inputs just left of it moves the index, and
    // the solo stays on AES 3-4.
    in->mergeChannels(2);
    QCOMPARE(in->soloIndex(), 3);
    QCOMPARE(mutes(in), QList<bool>({true, true, true, true, true, true, false, false}));
    // Merging a soloed single group cancels the solo.
    in->activateSolo(-1);
    in->splitChannels(2);  // ANA 1, ANA 2 again
    in->activateSolo(2);
    // Only ANA 1 is soloed here, so the merge would bring a channel from outside into the solo,
    // and the solo ends instead. The merge of AES 3 and AES 4 above kept its solo, since both were
    // in it.
    in->mergeChannels(2);
    QCOMPARE(in->soloIndex(), -1);
    QCOMPARE(mutes(in), QList<bool>({false, false, false, false, false, false, false, false}));
    QCOMPARE(d.boxes.count(), 0);
}

void MonitoringTests::emptyNameRefused()
{
    DetectedCards d({"k1"});
    ChannelsGroup* g = d.manager.cardAt(0)->monitoringInputs()->channelsGroupAt(2);
    QSignalSpy name(g, &ChannelsGroup::nameChanged);
    g->setName("");
    QCOMPARE(g->name(), QStringLiteral("ANA 1"));
    // A refused name still emits nameChanged, carrying the old name, so a field that shows the
    // rejected text can go back to it.
    QCOMPARE(name.count(), 1);
    QCOMPARE(name.first().at(0).toString(), QStringLiteral("ANA 1"));
    QCOMPARE(d.boxes.texts(), QStringList({"Name is invalid. : Invalid argument."}));
    QCOMPARE(d.boxes.boxes().first().icon, QMessageBox::Warning);
    g->setName("Vocals");
    QCOMPARE(g->name(), QStringLiteral("Vocals"));
}

void MonitoringTests::linkedGainClamped()
{
    DetectedCards d({"k1"});
    Monitoring* in = d.manager.cardAt(0)->monitoringInputs();
    in->channelsGroupAt(2)->setLinked(true);  // ANA 1
    in->channelsGroupAt(4)->setLinked(true);  // AES 3-4
    channel(d, Ana1In)->setGain(100);
    channel(d, Ana2In)->setGain(-10);
    in->addLinkedGain(50);
    // 100 + 50 would be 150, but the gain stops at 120, in the model and on the card.
    QCOMPARE(channel(d, Ana1In)->gain(), 120);
    QCOMPARE(channel(d, Aes3In)->gain(), channel(d, Aes3In + 1)->gain());
    QCOMPARE(channel(d, Ana2In)->gain(), -10);  // not linked
    QCOMPARE(peerNode(kRec12, "External in volume", 0), 120);
    QCOMPARE(peerNode(kRec34, "External in volume", 2 << 16), channel(d, Aes3In)->gain());
}

void MonitoringTests::resetRestoresTheGrouping()
{
    DetectedCards d({k1(true, "01234")});
    Card* card = d.manager.cardAt(0);
    Monitoring* in = card->monitoringInputs();
    Monitoring* out = card->monitoringOutputs();
    in->channelsGroupAt(1)->setName("Spotify");
    in->mergeChannels(2);  // ANA 1-2
    in->splitChannels(0);  // PLAY 1, PLAY 2
    out->splitChannels(3);
    // Muted before the solo begins, so this mute is among those that the end of the solo must give
    // back.
    channel(d, Ana1In)->setMute(true);
    in->activateSolo(0);
    card->reset();
    // The reset undoes the merge and the split, yet keeps the name given to the second group,
    // which was neither merged nor split.
    QCOMPARE(groupNames(in), QStringList({"PLAY 1-2", "Spotify", "ANA 1", "ANA 2", "AES 3-4"}));
    QCOMPARE(groupNames(out), QStringList({"ANA 1", "ANA 2", "AES 3-4", "REC 1-2", "REC 3-4"}));
    QCOMPARE(in->soloIndex(), -1);
    QCOMPARE(in->nbSolos(), 1u);
    // The end of the solo gives back the mutes from before it.
    QVERIFY(channel(d, Ana1In)->mute());
    QCOMPARE(peerNode(kRec12, "External in mute", 0), 1);
    QCOMPARE(d.boxes.count(), 0);
}

void MonitoringTests::outOfRangeShown()
{
    DetectedCards d({"k1"});
    Monitoring* in = d.manager.cardAt(0)->monitoringInputs();
    const QString range = QStringLiteral(" access : Attempting to access elements out of defined range.");
    QCOMPARE(in->channelsGroup(5), nullptr);
    // The messages count from 1 while the arguments count from 0: -1 is shown as group 0, 5 as 6
    // and 7 as 8. Unlike the merge refused quietly in mergeAndSplitTests(), an index without a
    // group is reported.
    in->mergeChannels(-1);
    in->splitChannels(7);
    QCOMPARE(in->channelsGroupAt(0)->channel(2), nullptr);
    QCOMPARE(d.boxes.texts(), QStringList({"Monitoring channels group 6" + range, "Monitoring channels group 0" + range,
                                           "Monitoring channels group 8" + range, "Channel 3" + range}));
    QCOMPARE(in->nbChannelsGroups(), 5);
}
