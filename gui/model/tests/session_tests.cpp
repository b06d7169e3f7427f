// Session files against real machines with two cards: what a file holds,
// what a load gives back on the cards, and the files a load refuses.
#include "session_tests.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

#include "audio_card.h"
#include "core_audio_peer.h"
#include "session.h"

using namespace audio;

namespace {

// Mixer and output values are read back through the playback endpoint, input values through the
// recording endpoint; both names mean the first card.
const QString kPlay12 = endpointName("PLAY", 0);
const QString kRec12 = endpointName("REC", 0);

// Mixer positions of a K1: inputs PLAY 1-4 then ANA 1, ANA 2, AES 3, AES 4;
// outputs ANA 1, ANA 2, AES 3, AES 4 then REC 1-4.
enum MixerIn { InPlay1 = 0, InAna1 = 4, InAna2 = 5 };
enum MixerOut { OutAna1 = 0, OutAna2 = 1 };

// Node index of a mixer crossing, made from hardware numbers and not from mixer positions.
// Position 0, PLAY 1, is hardware input 4 and position 4, ANA 1, is hardware input 0, so the route
// from PLAY 2 to REC 3, routeAt(1, 6), is crossPoint(5, 6).
uint32_t crossPoint(int hwIn, int hwOut) { return (uint32_t(hwIn) << 16) + uint32_t(hwOut); }

// The base class detects both cards before the session starts to follow the manager, so a test
// begins with a saved session. The session, being a member, is destroyed before the manager it
// follows. Card 0 has serial number 01234, card 1 has 04321.
struct TwoCards : DetectedCards {
    TwoCards() : DetectedCards({k1(true, "01234"), k1(false, "04321")}) { session.trackChanges(manager); }
    Card* card(int i) { return manager.cardAt(i); }
    Mixer* mixer(int i = 0) { return manager.cardAt(i)->mixer(); }
    Session session;
};

QString sessionFile(const QString& name) { return Session::folderPath() + "/" + name; }
QUrl sessionUrl(const QString& name) { return QUrl::fromLocalFile(sessionFile(name)); }

// Gives an empty array for a file that cannot be opened, as for an empty one, and jsonOf() makes
// an empty object of it, so a missing file fails the comparisons instead of stopping the test.
QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QJsonObject jsonOf(const QString& path) { return QJsonDocument::fromJson(contentOf(path)).object(); }

// A failed check in here records the failure but returns only from this helper, not from the test
// that called it. The file is closed on return, so a load that follows reads the whole content.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(content), content.size());
}

void writeJson(const QString& path, const QJsonObject& o) { writeFile(path, QJsonDocument(o).toJson()); }

// Saves the current model to a file of the session folder and gives its object.
QJsonObject saveAs(TwoCards& t, const QString& name)
{
    // saveSession() writes to the session's current URL, so the URL is set first; the session
    // keeps this name after the call.
    t.session.setFileUrl(sessionUrl(name));
    t.session.saveSession(&t.manager);
    return jsonOf(sessionFile(name));
}

QJsonObject withoutTime(QJsonObject o)
{
    o.remove("timestamp");
    return o;
}

// Changes a value deep inside a session object: path of keys and indexes.
QJsonValue edited(const QJsonValue& at, QStringList path, const QJsonValue& value)
{
    // The value is rebuilt on the way back from the recursion: "cards/0/clippingThreshold" goes
    // from the object into the array, then into its first element, where the path is empty and the
    // new value is put in. Each level stores the changed copy in a copy of its own.
    if (path.isEmpty())
        return value;
    const QString step = path.takeFirst();
    bool isIndex = false;
    // A step that reads as a number is taken as an array index, so an object key made of digits
    // cannot be reached with a path.
    const int index = step.toInt(&isIndex);
    if (isIndex) {
        QJsonArray a = at.toArray();
        a[index] = edited(a.at(index), path, value);
        return a;
    }
    QJsonObject o = at.toObject();
    o[step] = edited(o.value(step), path, value);
    return o;
}

// Returns a changed copy and leaves its argument as it was, so the result has to be assigned, as
// in o = edit(o, ...).
QJsonObject edit(const QJsonObject& o, const QString& path, const QJsonValue& value)
{
    return edited(o, path.split('/'), value).toObject();
}

// Asks the card itself and not the model, so a test can tell that a value reached the card. A
// failed read gives 9999, which no test expects as a threshold, and so fails the comparison.
int cardClip(Card* c)
{
    float dB = 0;
    return c->api()->getClipThreshold(&dB) == Ostrel::Enum::Success ? int(dB) : 9999;
}

bool cardGpo(Card* c, int i)
{
    bool on = false;
    c->api()->getGpoStatus(i, &on);
    return on;
}

const QString kRange = QStringLiteral(" access : Attempting to access elements out of defined range.");

}  // namespace

void SessionTests::folderMadeInTheDocuments()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The tests' documents folder is a temporary one.
    QVERIFY2(documents.endsWith("/Documents") && documents != QDir::homePath() + "/Documents", qPrintable(documents));
    // The check above must come first: it leaves the test when the documents folder is the user's
    // own, before this recursive removal could touch it.
    QDir(documents + "/Halvorn").removeRecursively();
    Session session;
    QCOMPARE(Session::folderPath(), documents + "/Halvorn");
    QVERIFY(QDir(documents + "/Halvorn").exists());
    QCOMPARE(session.folderUrl(), QUrl::fromLocalFile(documents + "/Halvorn"));
    QCOMPARE(session.name(), QStringLiteral("Untitled Session"));
    QVERIFY(session.saved());
    QVERIFY(!session.isFileDefined());
}

void SessionTests::nameFromTheFileUrl_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("name");
    QTest::newRow("json") << QUrl::fromLocalFile("/data/MySetup.json") << "MySetup";
    QTest::newRow("empty") << QUrl() << "";
    QTest::newRow("short") << QUrl::fromLocalFile("/data/a.js") << "";
    QTest::newRow("other suffix") << QUrl::fromLocalFile("/data/Live 2.session") << "Live 2.se";
}

void SessionTests::nameFromTheFileUrl()
{
    QFETCH(QUrl, url);
    QFETCH(QString, name);
    Session session;
    // Another URL is set first, so that the empty URL of one row is a change too and both signals
    // are sent for each row.
    session.setFileUrl(QUrl::fromLocalFile("/data/Other.json"));
    QStringList order;
    connect(&session, &Session::nameChanged, this, [&](const QString& n) { order << "name " + n; });
    connect(&session, &Session::fileUrlChanged, this, [&](const QUrl&) { order << "url"; });
    session.setFileUrl(url);
    QCOMPARE(session.name(), name);
    QCOMPARE(session.fileUrl(), url);
    // The name signal comes before the URL signal, and setting the same URL again below sends
    // neither.
    QCOMPARE(order, QStringList({"name " + name, "url"}));
    QCOMPARE(session.isFileDefined(), !url.isEmpty());
    session.setFileUrl(url);
    QCOMPARE(order.size(), 2);
}

void SessionTests::savedFileLayout()
{
    TwoCards t;
    t.card(0)->gpoAt(1)->setActivated(true);
    t.card(0)->gpoAt(1)->setDescription("Studio light");
    t.card(1)->setClippingThreshold(-12);
    t.mixer(0)->channelInAt(InPlay1)->audioMeter()->setType(AudioMeter::VU_Meter);
    t.mixer(0)->routeAt(InAna1, OutAna2)->setActivated(true);
    t.mixer(0)->routeAt(InAna1, OutAna2)->setGain(-35);
    QJsonObject o = saveAs(t, "Layout.json");
    QCOMPARE(t.boxes.texts(), QStringList());
    const QByteArray text = contentOf(sessionFile("Layout.json"));
    // The writer's indented layout, members in ascending name order.
    QVERIFY2(text.startsWith("{\n    \"audioMetersSettings\": {\n        \"type\": 1\n    },\n    \"cards\": ["), text.left(120));
    QCOMPARE(o.keys(), QStringList({"audioMetersSettings", "cards", "groups", "timestamp"}));
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$").match(o["timestamp"].toString()).hasMatch());

    const QJsonArray cards = o["cards"].toArray();
    QCOMPARE(cards.size(), 2);
    QJsonObject c0 = cards[0].toObject();
    QCOMPARE(c0.keys(), QStringList({"clippingThreshold", "gpios", "mixer", "monitoringInputs", "monitoringOutputs",
                                     "serialNumber"}));
    QCOMPARE(c0["serialNumber"].toString(), "01234");
    QCOMPARE(cards[1].toObject()["serialNumber"].toString(), "04321");
    QCOMPARE(cards[1].toObject()["clippingThreshold"], QJsonValue(-12));
    const QJsonObject mixer = c0["mixer"].toObject();
    QCOMPARE(mixer["channelsIn"].toArray().size(), 8);
    QCOMPARE(mixer["channelsOut"].toArray().size(), 8);
    QCOMPARE(mixer["reducedMatrix"], QJsonValue(false));
    QCOMPARE(mixer["channelsIn"].toArray()[0].toObject().keys(),
             QStringList({"analogGain", "audioMeterIsPostGain", "audioMeterType", "gain", "mic", "micGain", "mute",
                          "phantom"}));
    const QJsonArray routing = mixer["routing"].toArray();
    QCOMPARE(routing.size(), 8);
    QCOMPARE(routing[InAna1].toArray().size(), 8);
    // The first index is the input and the second the output, both as mixer positions: row 4,
    // column 1 is ANA 1 into ANA 2. Comparing the whole object also shows that this route has no
    // further members.
    QCOMPARE(routing[InAna1].toArray()[OutAna2].toObject(), QJsonObject({{"activated", true}, {"gain", -35}}));

    // Input groups PLAY 1-2, PLAY 3-4, ANA 1, ANA 2, AES 3-4.
    const QJsonObject inputs = c0["monitoringInputs"].toObject();
    QCOMPARE(inputs["soloIndex"], QJsonValue(-1));
    const QJsonArray groups = inputs["channelsGroups"].toArray();
    QStringList described;
    for (const QJsonValue& g : groups)
        described << QStringLiteral("%1 %2 %3 %4")
                         .arg(g["name"].toString())
                         .arg(g["firstChannel"].toInt())
                         .arg(g["nbChannels"].toInt())
                         .arg(g["linked"].toBool());
    // firstChannel counts the computer channels and the card's own inputs separately: after PLAY
    // 3-4 with 2, ANA 1 starts at 0 again and AES 3-4 has 2. The last figure is the linked flag, 0
    // for false.
    QCOMPARE(described, QStringList({"PLAY 1-2 0 2 0", "PLAY 3-4 2 2 0", "ANA 1 0 1 0", "ANA 2 1 1 0", "AES 3-4 2 2 0"}));

    const QJsonObject gpios = c0["gpios"].toObject();
    QCOMPARE(gpios["gpis"].toArray().size(), t.card(0)->nbGpis());
    QCOMPARE(gpios["gpos"].toArray().size(), t.card(0)->nbGpos());
    QCOMPARE(gpios["gpos"].toArray()[1].toObject(), QJsonObject({{"activated", true}, {"description", "Studio light"}}));

    const QJsonArray groupList = o["groups"].toArray();
    QCOMPARE(groupList.size(), 2);
    const QJsonObject g1 = groupList[1].toObject();
    QCOMPARE(g1["name"].toString(), t.manager.groupAt(1)->name());
    QCOMPARE(g1["cards"].toArray(), QJsonArray({"OstrelK1e - 04321"}));
    QCOMPARE(g1["masterCardSerialNumber"].toString(), "04321");
    const Clock* clock = t.manager.groupAt(1)->clock();
    QCOMPARE(g1["clock"].toObject(),
             QJsonObject({{"prioritizedSource", int(clock->prioritizedSource()->type())},
                          {"internalSamplingRateIndex", int(clock->internalSamplingRateIndex())}}));
}

void SessionTests::savingWithoutCards()
{
    BoxRecorder boxes;
    Halvorn none;  // never detects: no card
    Session session;
    session.setFileUrl(sessionUrl("Empty.json"));
    session.saveSession(&none);
    const QJsonObject o = jsonOf(sessionFile("Empty.json"));
    // Without a card audioMetersSettings is left out, while cards and groups are still written as
    // empty arrays.
    QCOMPARE(o.keys(), QStringList({"cards", "groups", "timestamp"}));
    QCOMPARE(o["cards"], QJsonValue(QJsonArray()));
    QCOMPARE(o["groups"], QJsonValue(QJsonArray()));
    QCOMPARE(boxes.count(), 0);
}

// Everything a session holds, set, saved, changed, loaded back: the model
// writes the same file again, and the cards hold what the file says (read
// by another client, by Quillane, and by a new detection).
void SessionTests::wholeSetUpRestoredOnTheCards()
{
    TwoCards t;
    Mixer* m = t.mixer(0);
    Channel* ana1 = m->channelInAt(InAna1);
    ana1->setAnalogGain(55);
    ana1->setMic(true);
    ana1->setMicGain(300);
    ana1->setPhantom(true);
    ana1->setGain(-105);
    m->channelInAt(InPlay1)->setGain(-200);
    m->channelInAt(InPlay1)->audioMeter()->setType(AudioMeter::VU_Meter);
    m->channelInAt(InPlay1)->audioMeter()->setIsPostGain(false);
    // ANA 2 is muted before it is soloed further down; the solo opens it on the card, as the nodes
    // read after the load show.
    m->channelOutAt(OutAna2)->setMute(true);
    m->routeAt(1, 6)->setActivated(true);
    m->routeAt(1, 6)->setGain(-60);
    // The reset further down opens the diagonal again, so the load has to cut this route a second
    // time.
    m->routeAt(0, 0)->setActivated(false);
    m->setReducedMatrix(true);
    Monitoring* in = t.card(0)->monitoringInputs();
    in->splitChannels(0);  // PLAY 1, PLAY 2, PLAY 3-4, ANA 1, ANA 2, AES 3-4
    // After the split index 3 is ANA 1 and index 4 is ANA 2. Merging them makes five groups again,
    // but not the five of the start.
    in->mergeChannels(3);  // ANA 1-2
    in->channelsGroupAt(2)->setName("Desk");
    in->channelsGroupAt(2)->setLinked(true);
    t.card(0)->monitoringOutputs()->activateSolo(1);
    t.card(0)->gpoAt(1)->setActivated(true);
    t.card(0)->gpoAt(1)->setDescription("Studio light");
    t.card(0)->gpiAt(0)->setDescription("Door");
    t.card(0)->setClippingThreshold(-12);
    t.manager.groupAt(0)->clock()->setInternalSamplingRateIndex(Clock::Fs96000Hz);
    // The two groups get different clock settings, so a clock restored to the wrong group would
    // show.
    Clock* clock1 = t.manager.groupAt(1)->clock();
    clock1->setPrioritizedSource(clock1->sourceFromType(SyncSource::Word_Clock));
    t.mixer(1)->channelOutAt(OutAna1)->setGain(-300);
    const QJsonObject saved = saveAs(t, "Whole.json");
    QVERIFY(t.session.saved());

    // Something else entirely.
    t.manager.reset();
    // The values given here must differ from the saved ones, or the load could leave them
    // untouched and the test would still pass.
    t.card(0)->gpoAt(1)->setActivated(false);
    t.card(0)->gpoAt(1)->setDescription("");
    t.card(0)->gpiAt(0)->setDescription("");
    t.manager.groupAt(0)->clock()->setInternalSamplingRateIndex(Clock::Application);
    clock1->setPrioritizedSource(clock1->sourceFromType(SyncSource::Internal));
    t.session.setFileUrl(QUrl());
    QVERIFY(!t.session.saved());
    // Proves that the model differs from the saved state by now; without this, the comparison with
    // Again.json would say nothing about the load.
    QVERIFY(withoutTime(saveAs(t, "Other.json")) != withoutTime(saved));
    // saveAs() has just marked the session saved, so the mark is taken off again to let the check
    // after the load show the load's own result.
    t.session.setSaved(false);

    t.session.loadSession(&t.manager, sessionUrl("Whole.json"));
    QCOMPARE(t.boxes.texts(), QStringList());
    QVERIFY(t.session.saved());
    QCOMPARE(t.session.name(), QStringLiteral("Whole"));
    QCOMPARE(withoutTime(saveAs(t, "Again.json")), withoutTime(saved));

    // On the cards.
    QCOMPARE(peerNode(kRec12, "Analog in gain", 0), 55);
    QCOMPARE(peerNode(kRec12, "MIC Enabled", 0), 1);
    // The model's 300 is 30 in this node, a tenth of it; the analog gain and the volumes are the
    // same number on both sides.
    QCOMPARE(peerNode(kRec12, "MIC preampli gain", 0), 30);
    QCOMPARE(peerNode(kRec12, "MIC Phantom supply", 0), 1);
    QCOMPARE(peerNode(kRec12, "External in volume", 0), -105);
    // The outputs' solo on ANA 2: ANA 1 muted, ANA 2 not.
    QCOMPARE(peerNode(kPlay12, "External out mute", 0), 1);
    QCOMPARE(peerNode(kPlay12, "External out mute", 1), 0);
    QCOMPARE(peerNode(kPlay12, "Mixer mute", crossPoint(5, 6)), 0);
    QCOMPARE(peerNode(kPlay12, "Mixer", crossPoint(5, 6)), -60);
    QCOMPARE(peerNode(kPlay12, "Mixer mute", crossPoint(4, 0)), 1);
    // The third argument picks the second card's endpoint, where the output gain of -300 was set.
    QCOMPARE(peerNode(endpointName("PLAY", 0, 2), "External out volume", 0), -300);
    QVERIFY(cardGpo(t.card(0), 1));
    QCOMPARE(cardClip(t.card(0)), -12);
    unsigned long rate = 0;
    bool locked = false;
    QCOMPARE(int(t.card(0)->api()->getSamplingRate(&rate, &locked)), 0);
    QVERIFY(locked);
    QCOMPARE(rate, 96000ul);
    Ostrel::CardClockPriorities_ priorities{};
    QCOMPARE(int(t.card(1)->api()->getClockPrioritiesCode(&priorities)), 0);
    QCOMPARE(int(priorities.first), int(SyncSource::Word_Clock));

    // A new detection reads what the cards hold back.
    t.manager.detectCards();
    QCOMPARE(t.manager.nbCards(), 2);
    Mixer* again = t.mixer(0);
    QCOMPARE(again->channelInAt(InAna1)->analogGain(), 55);
    QVERIFY(again->channelInAt(InAna1)->mic());
    QCOMPARE(again->channelInAt(InAna1)->micGain(), 300);
    QVERIFY(again->channelInAt(InAna1)->phantom());
    QCOMPARE(again->channelInAt(InPlay1)->gain(), -200);
    QVERIFY(again->routeAt(1, 6)->activated());
    QCOMPARE(again->routeAt(1, 6)->gain(), -60);
    QVERIFY(!again->routeAt(0, 0)->activated());
    QVERIFY(t.card(0)->gpoAt(1)->activated());
    QCOMPARE(t.card(0)->clippingThreshold(), -12);
    QCOMPARE(t.manager.groupAt(1)->clock()->prioritizedSource()->type(), SyncSource::Word_Clock);
    QCOMPARE(t.boxes.texts(), QStringList());
}

void SessionTests::cardNotPresentIsSkipped()
{
    TwoCards t;
    QJsonObject o = saveAs(t, "Base.json");
    QJsonObject absent = o["cards"].toArray()[0].toObject();
    // Apart from its serial number and threshold this is a copy of card 0's element, and it keeps
    // the first place in the list. A load that matched cards by position would put -30 on card 0.
    absent["serialNumber"] = "99999";
    absent["clippingThreshold"] = -30;
    QJsonObject present = o["cards"].toArray()[1].toObject();
    present["clippingThreshold"] = -7;
    o["cards"] = QJsonArray({absent, present});
    QJsonObject absentGroup = o["groups"].toArray()[0].toObject();
    absentGroup["cards"] = QJsonArray({"OstrelK1e-MIC - 99999"});
    absentGroup["masterCardSerialNumber"] = "99999";
    absentGroup["clock"] = QJsonObject({{"prioritizedSource", 3}, {"internalSamplingRateIndex", 9}});
    // A group of card 0 whose master is a card outside it: nothing of it.
    QJsonObject otherMaster = o["groups"].toArray()[0].toObject();
    otherMaster["masterCardSerialNumber"] = "04321";
    otherMaster["clock"] = absentGroup["clock"];
    o["groups"] = QJsonArray({absentGroup, otherMaster});
    writeJson(sessionFile("Absent.json"), o);
    t.session.setSaved(false);
    const int clip0 = t.card(0)->clippingThreshold();

    t.session.loadSession(&t.manager, sessionUrl("Absent.json"));
    QCOMPARE(t.boxes.texts(), QStringList());
    QVERIFY(t.session.saved());
    QCOMPARE(t.card(0)->clippingThreshold(), clip0);
    QCOMPARE(cardClip(t.card(0)), clip0);
    QCOMPARE(t.card(1)->clippingThreshold(), -7);
    QCOMPARE(cardClip(t.card(1)), -7);
    // No group has the card: no clock changed.
    QVERIFY(t.manager.groupAt(0)->clock()->internalSamplingRateIndex() != Clock::Fs96000Hz);
}

void SessionTests::shortRoutingCutsTheRest()
{
    TwoCards t;
    t.manager.reset();  // the diagonal at 0 dB
    QJsonObject o = saveAs(t, "Short.json");
    QJsonArray row;
    for (int j = 0; j < 8; ++j)
        row.append(QJsonObject({{"activated", true}, {"gain", -30}}));
    // Three rows for eight inputs: the load takes inputs 3 to 7 as cut with gain 0 and does not
    // leave them as they were.
    o = edit(o, "cards/0/mixer/routing", QJsonArray({row, row, row}));
    writeJson(sessionFile("Short.json"), o);

    t.session.loadSession(&t.manager, sessionUrl("Short.json"));
    QCOMPARE(t.boxes.texts(), QStringList());
    Mixer* m = t.mixer(0);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            QCOMPARE(m->routeAt(i, j)->activated(), i < 3);
            QCOMPARE(m->routeAt(i, j)->gain(), i < 3 ? -30 : 0);
        }
    // Inputs 3 to 7 are hardware inputs 7, 0, 1, 2, 3: cut on the card.
    QCOMPARE(peerNode(kPlay12, "Mixer mute", crossPoint(0, 4)), 1);
    // This is mixer position (3, 3), open on the diagonal after the reset, so the mute on the card
    // comes from the load. In the same way crossPoint(0, 4) above is position (4, 4).
    QCOMPARE(peerNode(kPlay12, "Mixer mute", crossPoint(7, 3)), 1);
    QCOMPARE(peerNode(kPlay12, "Mixer mute", crossPoint(4, 2)), 0);
    QCOMPARE(peerNode(kPlay12, "Mixer", crossPoint(4, 2)), -30);
    QVERIFY(t.session.saved());
}

void SessionTests::oneChannelTooManyEndsTheLoad()
{
    TwoCards t;
    QJsonObject o = saveAs(t, "TooMany.json");
    QJsonArray in = o["cards"].toArray()[0].toObject()["mixer"].toObject()["channelsIn"].toArray();
    QJsonObject last = in[7].toObject();
    last["gain"] = -77;
    in[7] = last;
    // The eighth channel has a gain of its own and is appended once more as a ninth. So -77 on the
    // card shows that the load got to the last real channel before it failed at index 8, which the
    // message counts as 9.
    in.append(last);
    o = edit(o, "cards/0/mixer/channelsIn", in);
    // These three values come after the input channels in the order of the load, so none of them
    // may reach the model.
    o = edit(o, "cards/0/mixer/channelsOut/0/gain", -99);
    o = edit(o, "cards/0/clippingThreshold", -20);
    o = edit(o, "cards/1/clippingThreshold", -21);
    writeJson(sessionFile("TooMany.json"), o);
    t.session.setFileUrl(sessionUrl("Before.json"));
    QVERIFY(t.session.saved());
    const int clip0 = t.card(0)->clippingThreshold(), clip1 = t.card(1)->clippingThreshold();

    t.session.loadSession(&t.manager, sessionUrl("TooMany.json"));
    QCOMPARE(t.boxes.texts(), QStringList({"Mixer channel in 9" + kRange}));
    // An error in the middle of a load is shown as critical, while a file refused as a whole gives
    // a warning, as in contentThatIsNoSession().
    QCOMPARE(t.boxes.boxes().first().icon, QMessageBox::Critical);
    // The channels before it are applied (and on the card); nothing after.
    QCOMPARE(t.mixer(0)->channelInAt(7)->gain(), -77);
    QCOMPARE(peerNode(endpointName("REC", 1), "External in volume", 3 << 16), -77);
    QVERIFY(t.mixer(0)->channelOutAt(0)->gain() != -99);
    QCOMPARE(t.card(0)->clippingThreshold(), clip0);
    QCOMPARE(t.card(1)->clippingThreshold(), clip1);
    // The session has taken the new file's name although the load stopped, and as the model now
    // holds only part of that file it counts as unsaved.
    QCOMPARE(t.session.name(), QStringLiteral("TooMany"));
    QVERIFY(!t.session.saved());
}

// A monitoring list far longer than the strips: each element splits its
// strip to one channel until the list reaches a strip that does not exist,
// whose access error ends the load.
void SessionTests::hugeGroupListEndsTheLoad()
{
    TwoCards t;
    QJsonObject o = saveAs(t, "Groups.json");
    QJsonArray groups;
    // The ninth of these already fails, for eight channels make at most eight strips; the 9991
    // after it add no further box.
    for (int k = 0; k < 10000; ++k)
        groups.append(QJsonObject({{"name", QStringLiteral("Strip %1").arg(k)}, {"nbChannels", 1}}));
    o = edit(o, "cards/0/monitoringInputs/channelsGroups", groups);
    o = edit(o, "cards/0/clippingThreshold", -25);
    writeJson(sessionFile("Groups.json"), o);
    const int clip = t.card(0)->clippingThreshold();

    t.session.loadSession(&t.manager, sessionUrl("Groups.json"));
    QCOMPARE(t.boxes.texts(), QStringList({"Monitoring channels group 9" + kRange}));
    QCOMPARE(t.card(0)->monitoringInputs()->nbChannelsGroups(), 8);
    // The threshold is applied after the monitoring groups, so the failed list keeps -25 from
    // being set.
    QCOMPARE(t.card(0)->clippingThreshold(), clip);
    QVERIFY(!t.session.saved());
}

void SessionTests::savedCycle()
{
    TwoCards t;
    QVERIFY(t.session.saved());
    QSignalSpy saved(&t.session, &Session::savedChanged);
    t.mixer(1)->channelInAt(InAna2)->setGain(-40);
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.last().at(0).toBool(), false);
    t.card(0)->gpoAt(0)->setDescription("Tally");
    // The session was already unsaved, so a second change sends no signal: savedChanged tells of a
    // change of the mark, not of the model.
    QCOMPARE(saved.count(), 1);
    saveAs(t, "Cycle.json");
    QCOMPARE(saved.count(), 2);
    QVERIFY(t.session.saved());
    t.session.saveSession(&t.manager);  // saved already: no signal
    QCOMPARE(saved.count(), 2);
    t.mixer(1)->channelInAt(InAna2)->setGain(-50);
    QVERIFY(!t.session.saved());
    // The load changes the model on its way (unsaved), then ends saved.
    saved.clear();
    t.session.loadSession(&t.manager, sessionUrl("Cycle.json"));
    QCOMPARE(t.mixer(1)->channelInAt(InAna2)->gain(), -40);
    QVERIFY(t.session.saved());
    // The session was unsaved before the load, so the changes made on the way send nothing and
    // only the final true is signalled.
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.last().at(0).toBool(), true);
    QCOMPARE(t.boxes.count(), 0);
}

// A save whose write fails half-way (the file size limit, as a full disk
// would) leaves the previous file whole and no temporary file behind.
void SessionTests::failedWriteKeepsTheOldFile()
{
    TwoCards t;
    saveAs(t, "Safe.json");
    const QByteArray before = contentOf(sessionFile("Safe.json"));
    // The file has to be larger than the limit of 2048 bytes set below, so that the write starts
    // and then breaks off.
    QVERIFY(before.size() > 4096);
    t.card(0)->setClippingThreshold(-15);

    struct rlimit previous {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Going past the limit raises SIGXFSZ, which by default ends the process; with the signal
    // ignored the write fails with an error that the session can report.
    auto handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    // Only the soft limit is lowered: a process without privileges may raise it again up to the
    // hard limit, but could not raise a lowered hard limit.
    small.rlim_cur = 2048;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    t.session.saveSession(&t.manager);
    // Put back before the results are checked, since a failing check leaves the function and the
    // limit would then stay for the tests after it.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, handler);

    QCOMPARE(t.boxes.count(), 1);
    QCOMPARE(t.boxes.boxes().first().icon, QMessageBox::Warning);
    QCOMPARE(t.boxes.boxes().first().title, QStringLiteral("Warning"));
    QVERIFY2(t.boxes.texts().first().startsWith(sessionFile("Safe.json") + " : Writing file failure"),
             qPrintable(t.boxes.texts().first()));
    QCOMPARE(contentOf(sessionFile("Safe.json")), before);
    // The pattern also matches names with something added after Safe.json, so a leftover temporary
    // file named that way would appear in the list.
    QCOMPARE(QDir(Session::folderPath()).entryList({"Safe*"}, QDir::Files | QDir::Hidden), QStringList({"Safe.json"}));
    QVERIFY(!t.session.saved());
    QCOMPARE(t.session.name(), QStringLiteral("Safe"));

    // And once the disk has room again, the save goes through.
    t.session.saveSession(&t.manager);
    QCOMPARE(jsonOf(sessionFile("Safe.json"))["cards"].toArray()[0].toObject()["clippingThreshold"], QJsonValue(-15));
    QVERIFY(t.session.saved());
}

void SessionTests::fileThatCannotBeOpened()
{
    TwoCards t;
    t.session.setFileUrl(sessionUrl("Kept.json"));
    t.card(0)->setClippingThreshold(-3);
    // A save into a folder that does not exist.
    const QString nowhere = Session::folderPath() + "/missing/Nowhere.json";
    t.session.setFileUrl(QUrl::fromLocalFile(nowhere));
    t.session.saveSession(&t.manager);
    QCOMPARE(t.boxes.texts(), QStringList({nowhere + " : Opening file failure."}));
    QCOMPARE(t.boxes.boxes().first().icon, QMessageBox::Warning);
    QVERIFY(!t.session.saved());
    QVERIFY(!QFile::exists(nowhere));

    // A load of a file that does not exist, and of a folder: the URL is kept
    // (without a signal), nothing else changes.
    t.session.setFileUrl(sessionUrl("Kept.json"));
    QSignalSpy url(&t.session, &Session::fileUrlChanged);
    QSignalSpy name(&t.session, &Session::nameChanged);
    for (const QString& path : {sessionFile("Missing.json"), Session::folderPath()}) {
        t.boxes.clear();
        t.session.loadSession(&t.manager, QUrl::fromLocalFile(path));
        QCOMPARE(t.boxes.texts(), QStringList({path + " : Opening file failure."}));
        // fileUrl() names the failed path while name() still gives Kept. A file that opens but
        // holds no session, as in contentThatIsNoSession(), leaves the URL alone as well.
        QCOMPARE(t.session.fileUrl(), QUrl::fromLocalFile(path));
        QCOMPARE(t.session.name(), QStringLiteral("Kept"));
        QVERIFY(!t.session.saved());
    }
    QCOMPARE(url.count(), 0);
    QCOMPARE(name.count(), 0);
    QCOMPARE(t.card(0)->clippingThreshold(), -3);
}

void SessionTests::contentThatIsNoSession_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    // Holds a threshold of -40 where the test sets -5, so a truncated file applied in part would
    // show.
    QByteArray valid = QJsonDocument(QJsonObject({{"cards", QJsonArray({QJsonObject({{"serialNumber", "01234"}, {"clippingThreshold", -40}})})}})).toJson();
    QTest::newRow("text") << QByteArray("My session, written by hand\n") << "not a session file";
    QTest::newRow("empty") << QByteArray() << "not a session file";
    QTest::newRow("truncated") << valid.left(valid.size() / 2) << "not a session file";
    QTest::newRow("array") << QByteArray("[{\"serialNumber\": \"01234\"}]") << "not a JSON object";
    // The brackets are balanced, but nested deeper than Qt's JSON parser accepts, so this ends as
    // a parse error.
    QTest::newRow("deep nesting") << QByteArray("{\"cards\":") + QByteArray(100000, '[') + QByteArray(100000, ']') + "}"
                                  << "not a session file";
    // Spaces are allowed between JSON tokens, so only the size is wrong here: 11 characters before
    // the padding and 2 after it make the file 13 bytes longer than kMaxFileSize.
    QByteArray huge = "{\"cards\": [" + QByteArray(Session::kMaxFileSize, ' ') + "]}";
    QTest::newRow("huge") << huge << "larger than a session file can be";
}

// A file that is not a session is refused with a warning naming it: the
// session's name, URL, saved mark and the model stay as they were.
void SessionTests::contentThatIsNoSession()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    TwoCards t;
    t.session.setFileUrl(sessionUrl("Current.json"));
    t.card(0)->setClippingThreshold(-5);
    writeFile(sessionFile("Bad.json"), content);
    QSignalSpy name(&t.session, &Session::nameChanged);

    t.session.loadSession(&t.manager, sessionUrl("Bad.json"));
    QCOMPARE(t.boxes.count(), 1);
    QCOMPARE(t.boxes.boxes().first().icon, QMessageBox::Warning);
    const QString text = t.boxes.texts().first();
    QVERIFY2(text.startsWith(sessionFile("Bad.json") + " : ") && text.contains(reason), qPrintable(text.left(300)));
    QCOMPARE(t.session.fileUrl(), sessionUrl("Current.json"));
    QCOMPARE(t.session.name(), QStringLiteral("Current"));
    QCOMPARE(name.count(), 0);
    QVERIFY(!t.session.saved());
    QCOMPARE(t.card(0)->clippingThreshold(), -5);
    QCOMPARE(cardClip(t.card(0)), -5);
}

// Members of another type read as their defaults; numbers that are no whole
// int and meter types outside the enumeration as well.
void SessionTests::wrongTypesReadAsDefaults()
{
    TwoCards t;
    Mixer* m = t.mixer(0);
    // These are set away from the defaults first, so that a default read from the file is seen to
    // replace them and was not merely there already.
    m->channelInAt(InAna1)->setGain(-100);
    m->channelInAt(InAna1)->setAnalogGain(50);
    m->channelInAt(InAna1)->setMic(true);
    m->channelInAt(InPlay1)->audioMeter()->setType(AudioMeter::VU_Meter);
    t.card(0)->setClippingThreshold(-6);
    t.card(0)->gpoAt(0)->setActivated(true);
    t.card(0)->gpoAt(0)->setDescription("On air");
    // One bad value of each sort: too large for an int, a fraction, a text for a flag and a meter
    // type outside the enumeration. Four copies fill the PLAY inputs, so the fifth element below
    // is ANA 1.
    QJsonObject channel{{"gain", 1e30}, {"analogGain", 12.5}, {"mic", "yes"}, {"audioMeterType", 7}};
    QJsonArray in{channel, channel, channel, channel, QJsonObject({{"gain", "loud"}, {"analogGain", true}, {"mic", 1}})};
    QJsonObject card{{"serialNumber", "01234"},
                     {"clippingThreshold", "loud"},
                     {"mixer", QJsonObject({{"channelsIn", in}, {"routing", 5}, {"reducedMatrix", "yes"}})},
                     {"monitoringInputs", QJsonObject({{"channelsGroups", QJsonObject({{"a", 1}})}, {"soloIndex", -1}})},
                     {"monitoringOutputs", QJsonObject({{"soloIndex", -1}})},
                     {"gpios", QJsonArray({1, 2})}};
    // The card list also holds a bare text and a number. Neither is an object, so both are passed
    // over without a message, even though the text equals card 1's serial number.
    writeJson(sessionFile("Types.json"),
              QJsonObject({{"cards", QJsonArray({card, "04321", 12})}, {"groups", "all"}, {"timestamp", 5}}));

    t.session.loadSession(&t.manager, sessionUrl("Types.json"));
    QCOMPARE(t.boxes.texts(), QStringList());
    QVERIFY(t.session.saved());
    QCOMPARE(m->channelInAt(InAna1)->gain(), 0);
    QCOMPARE(m->channelInAt(InAna1)->analogGain(), 0);
    QVERIFY(!m->channelInAt(InAna1)->mic());
    QCOMPARE(peerNode(kRec12, "Analog in gain", 0), 0);
    QCOMPARE(peerNode(kRec12, "MIC Enabled", 0), 0);
    QCOMPARE(m->channelInAt(InPlay1)->audioMeter()->type(), AudioMeter::Peak_Programme_Meter);
    QVERIFY(!m->reducedMatrix());
    // A routing that is no list reads as having no rows, which cuts the routes as in
    // shortRoutingCutsTheRest().
    for (int i = 0; i < 8; ++i)
        QVERIFY(!m->routeAt(i, i)->activated());
    QCOMPARE(t.card(0)->clippingThreshold(), 0);
    QCOMPARE(cardClip(t.card(0)), 0);
    QVERIFY(!t.card(0)->gpoAt(0)->activated());
    QVERIFY(!cardGpo(t.card(0), 0));
    QCOMPARE(t.card(0)->gpoAt(0)->description(), QString());
    QCOMPARE(t.card(0)->monitoringInputs()->nbChannelsGroups(), 5);
}

// A file naming one card many times: the last element is the one that
// counts, applied once.
void SessionTests::manyCopiesOfACard()
{
    TwoCards t;
    QJsonObject o = saveAs(t, "Copies.json");
    QJsonObject groupCopy = o["groups"].toArray()[1].toObject();
    QJsonArray cards, groups;
    for (int i = 0; i < 2000; ++i) {
        // The thresholds run from -1 to -50 and start again, i = 50 giving -1, so neighbouring
        // copies differ and applying them in turn would send a signal for each step.
        cards.append(QJsonObject({{"serialNumber", "04321"}, {"clippingThreshold", -1 - i % 50}}));
        groups.append(groupCopy);
    }
    QJsonObject lastCard = o["cards"].toArray()[1].toObject();
    lastCard["clippingThreshold"] = -9;
    cards.append(lastCard);
    groupCopy["clock"] = QJsonObject({{"prioritizedSource", 3}, {"internalSamplingRateIndex", int(Clock::Fs44100Hz)}});
    groups.append(groupCopy);
    o["cards"] = cards;
    o["groups"] = groups;
    writeJson(sessionFile("Copies.json"), o);
    QSignalSpy clip(t.card(1), &Card::clippingThresholdChanged);
    QSignalSpy rate(t.manager.groupAt(1)->clock(), &Clock::internalSamplingRateIndexChanged);

    t.session.loadSession(&t.manager, sessionUrl("Copies.json"));
    QCOMPARE(t.boxes.texts(), QStringList());
    // One signal instead of about two thousand shows that the earlier copies were never applied,
    // not even for a moment.
    QCOMPARE(clip.count(), 1);
    QCOMPARE(cardClip(t.card(1)), -9);
    QCOMPARE(rate.count(), 1);
    QCOMPARE(t.manager.groupAt(1)->clock()->internalSamplingRateIndex(), Clock::Fs44100Hz);
    QVERIFY(t.session.saved());
}
