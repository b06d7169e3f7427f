// Cards, GPIO and groups against real machines.
#include "card_tests.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include "detected_cards.h"
#include "firmware_file.h"
#include "quillane/quillane.h"

void CardTests::identity()
{
    DetectedCards d({k1(true, "01234") + ",fpga=1234", k1(false, "00077")});
    Card* mic = d.manager.card(0);
    QCOMPARE(mic->name(), QStringLiteral("OstrelK1e-MIC - 01234"));
    QCOMPARE(mic->serialNumber(), QStringLiteral("01234"));
    QVERIFY(mic->fullSerialNumber().endsWith("01234"));
    QVERIFY(mic->fullSerialNumber().size() > 5);
    QVERIFY(mic->micAvailable());
    QCOMPARE(mic->model(), int(Ostrel::Enum::OSTREL_K1));
    QCOMPARE(mic->firmwareBuildRevision(), QStringLiteral("1234"));
    QCOMPARE(mic->nbGpis(), 2);
    QCOMPARE(mic->nbGpos(), 2);
    QVERIFY(mic->bufferSize() > 0);
    Card* plain = d.manager.card(1);
    QCOMPARE(plain->name(), QStringLiteral("OstrelK1e - 00077"));
    QVERIFY(!plain->micAvailable());
    QVERIFY(plain->slot() != mic->slot());
    Ostrel::CardHwUnitsDesc_ units{};
    QCOMPARE(int(mic->api()->getCardHwUnitsDesc(&units)), 0);
    QCOMPARE(mic->firmwareVersion(), Card::firmwareVersionText(units.designUnit));
}

void CardTests::firmwareVersionText()
{
    QCOMPARE(Card::firmwareVersionText(0x00010005), QStringLiteral("1.5"));
    QCOMPARE(Card::firmwareVersionText(0x000A0000), QStringLiteral("10.0"));
    QCOMPARE(Card::firmwareVersionText(0xFFFFFFFF), QStringLiteral("65535.65535"));
}

// Another program sets a threshold with a fraction: the model shows it
// truncated toward zero and tells the card that whole value once; the card
// then keeps reporting it and nothing more is written. The card's register
// tops out at +6.02 dB, so 12.7 dB reads back as 6.02.
void CardTests::clipThresholdTruncatedAndWrittenOnce_data()
{
    QTest::addColumn<QString>("set");
    QTest::addColumn<int>("shown");
    QTest::newRow("-12.7") << "-12.7" << -12;
    QTest::newRow("5.7") << "5.7" << 5;
    QTest::newRow("12.7 saturated") << "12.7" << 6;
}

void CardTests::clipThresholdTruncatedAndWrittenOnce()
{
    QFETCH(QString, set);
    QFETCH(int, shown);
    DetectedCards d({"k1"});
    Card* card = d.manager.card(0);
    QSignalSpy changed(card, &Card::clippingThresholdChanged);
    QSignalSpy config(card, &Card::configChanged);
    QCOMPARE(runPeer({"0", "clip", set}), 0);
    QVERIFY(changed.wait(5000));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toInt(), shown);
    QCOMPARE(config.count(), 1);
    float dB = 0;
    QCOMPARE(int(card->api()->getClipThreshold(&dB)), 0);
    QCOMPARE(dB, float(shown));
    QVERIFY(d.waitPolls(3));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(card->clippingThreshold(), shown);
    QCOMPARE(d.boxes.count(), 0);
}

void CardTests::clipThresholdSetter()
{
    DetectedCards d({"k1"});
    Card* card = d.manager.card(0);
    QSignalSpy changed(card, &Card::clippingThresholdChanged);
    QSignalSpy managerConfig(&d.manager, &Halvorn::configChanged);
    card->setClippingThreshold(0);
    QCOMPARE(changed.count(), 0);
    card->setClippingThreshold(-3);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(managerConfig.count(), 1);  // relayed up to the manager
    float dB = 0;
    QCOMPARE(int(card->api()->getClipThreshold(&dB)), 0);
    QCOMPARE(dB, -3.0f);
    QVERIFY(d.waitPolls(2));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(card->clippingThreshold(), -3);
}

void CardTests::gpiFollowsTheCard()
{
    DetectedCards d({"k1"});
    Gpio* in = d.manager.card(0)->gpi(1);
    QCOMPARE(in->io(), Gpio::In);
    QCOMPARE(in->index(), 1);
    QVERIFY(!in->activated());
    QSignalSpy activated(in, &Gpio::activatedChanged);
    QSignalSpy config(d.manager.card(0), &Card::configChanged);
    d.machine.control("gpi 0 1 1");
    QVERIFY(activated.wait(5000));
    QCOMPARE(activated.count(), 1);
    QCOMPARE(activated.first().at(0).toBool(), true);
    QCOMPARE(config.count(), 1);
    QSignalSpy described(in, &Gpio::descriptionChanged);
    in->setDescription("Door");
    in->setDescription("Door");
    QCOMPARE(described.count(), 1);
    QCOMPARE(config.count(), 2);
}

void CardTests::gpoWritesAndFollowsOtherPrograms()
{
    DetectedCards d({"k1"});
    Card* card = d.manager.card(0);
    Gpio* out = card->gpo(0);
    QSignalSpy activated(out, &Gpio::activatedChanged);
    out->setActivated(true);
    out->setActivated(true);
    QCOMPARE(activated.count(), 1);
    bool on = false;
    QCOMPARE(int(card->api()->getGpoStatus(0, &on)), 0);
    QVERIFY(on);
    QCOMPARE(runPeer({"0", "gpo", "0", "0"}), 0);
    QVERIFY(activated.wait(5000));
    QCOMPARE(activated.count(), 2);
    QVERIFY(!out->activated());
    QCOMPARE(d.boxes.count(), 0);
}

void CardTests::gpioOutOfRange()
{
    DetectedCards d({k1(true, "01234")});
    Card* card = d.manager.card(0);
    QCOMPARE(card->gpi(2), nullptr);
    QCOMPARE(card->gpo(-1), nullptr);
    QCOMPARE(d.boxes.texts(),
             QStringList({"OstrelK1e-MIC - 01234 gpi 3 access : Attempting to access elements out of defined range.",
                          "OstrelK1e-MIC - 01234 gpo 0 access : Attempting to access elements out of defined range."}));
}

void CardTests::masterCard()
{
    DetectedCards d({"k1"});
    CardsGroup* g = d.manager.group(0);
    QSignalSpy master(g, &CardsGroup::masterCardChanged);
    QSignalSpy slaves(g, &CardsGroup::slavesListChanged);
    QSignalSpy config(g, &CardsGroup::configChanged);
    g->setMasterCard(0);
    g->writeMasterCard(nullptr);  // not a card of the group: ignored
    QCOMPARE(master.count(), 0);
    QCOMPARE(slaves.count(), 0);
    QCOMPARE(d.boxes.count(), 0);
    g->setMasterCard(5);
    QCOMPARE(d.boxes.texts(), QStringList({"Card 6 access : Attempting to access elements out of defined range."}));
    QCOMPARE(g->masterCard(), d.manager.card(0));
    QCOMPARE(master.count(), 0);
    QCOMPARE(config.count(), 0);
}

void CardTests::firmwareFailures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("text");
    QTest::newRow("not a bitstream") << "wrong.bit" << "" << "Firmware file was not found.";
    QTest::newRow("missing file") << "missing.bit" << "" << "Firmware file opening failed.";
    QTest::newRow("flash refused") << "good.bit" << "fault 0 flash fail" << "Ostrel Card is locked. Please restart your computer.";
    QTest::newRow("too short") << "short.bit" << "" << "Firmware update failed.";
}

void CardTests::firmwareFailures()
{
    QFETCH(QString, file);
    QFETCH(QString, fault);
    QFETCH(QString, text);
    QTemporaryDir dir;
    QVERIFY(writeFirmwareFile(dir.filePath("good.bit"), 10000));
    QVERIFY(writeFirmwareFile(dir.filePath("wrong.bit"), 100, false));
    QVERIFY(writeFirmwareFile(dir.filePath("short.bit"), 51));
    DetectedCards d({"k1"});
    if (!fault.isEmpty())
        d.machine.control(fault);
    Card* card = d.manager.card(0);
    QSignalSpy started(card, &Card::firmwareUpdateStarted);
    QSignalSpy failed(card, &Card::firmwareUpdateFailed);
    QSignalSpy completed(card, &Card::firmwareUpdateCompleted);
    card->updateFirmware(dir.filePath(file));
    QCOMPARE(started.count(), 1);
    QVERIFY(card->isUpdatingFirmware());
    QVERIFY(failed.wait(10000));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().at(0).toString(), text);
    QCOMPARE(completed.count(), 0);
    QVERIFY(!card->isUpdatingFirmware());
    QVERIFY(d.manager.apiPollTimer().isActive());
    QCOMPARE(d.boxes.count(), 0);  // failures reach the views by the signal only
}

// An update of card 1 stops the API polling of every card until it ends;
// with two updates at once polling waits for the last one.
void CardTests::firmwareUpdatePausesEveryCardsPolling()
{
    QTemporaryDir dir;
    QVERIFY(writeFirmwareFile(dir.filePath("good.bit"), 10000));
    DetectedCards d({"k1", "k1"});
    Card* c0 = d.manager.card(0);
    Card* c1 = d.manager.card(1);
    QList<bool> pollingAtEnd;
    for (Card* c : {c0, c1}) {
        QObject::connect(c, &Card::firmwareUpdateCompleted, [&] { pollingAtEnd.append(d.manager.apiPollTimer().isActive()); });
        QObject::connect(c, &Card::firmwareUpdateFailed, [&] { pollingAtEnd.append(d.manager.apiPollTimer().isActive()); });
    }
    QSignalSpy completed1(c1, &Card::firmwareUpdateCompleted);
    c1->updateFirmware(dir.filePath("good.bit"));
    QVERIFY(!d.manager.apiPollTimer().isActive());
    QVERIFY(d.manager.wasapiPollTimer().isActive());
    QVERIFY(d.manager.settingsTimer().isActive());
    // A GPI change of card 0 during the update shows once polling is back.
    d.machine.control("gpi 0 0 1");
    QVERIFY(completed1.wait(10000));
    QCOMPARE(pollingAtEnd, QList<bool>({true}));
    QTRY_VERIFY(c0->gpi(0)->activated());

    pollingAtEnd.clear();
    c0->updateFirmware(dir.filePath("good.bit"));
    c1->updateFirmware(dir.filePath("missing.bit"));
    QTRY_COMPARE(pollingAtEnd.size(), 2);
    QCOMPARE(pollingAtEnd, QList<bool>({false, true}));
    QCOMPARE(d.boxes.count(), 0);
}

// The image is written, but the card's description cannot be read after
// it: the read failure is shown and the update still completes, so that
// neither the dialog nor the paused polling is left waiting.
void CardTests::firmwareWrittenButDescriptionUnreadable()
{
    QTemporaryDir dir;
    QVERIFY(writeFirmwareFile(dir.filePath("good.bit"), 10000));
    DetectedCards d({"k1"});
    Card* card = d.manager.card(0);
    QSignalSpy completed(card, &Card::firmwareUpdateCompleted);
    QSignalSpy failed(card, &Card::firmwareUpdateFailed);
    card->updateFirmware(dir.filePath("good.bit"));
    // The worker ends while this thread handles no event, so the card is
    // gone before the main thread reads its description.
    QThreadPool::globalInstance()->waitForDone();
    d.machine.control("remove 0");
    QVERIFY(completed.wait(10000));
    QCOMPARE(completed.count(), 1);
    QCOMPARE(failed.count(), 0);
    QVERIFY(d.boxes.texts().contains("Getting card hardware description : API failure."));
    QCOMPARE(d.boxes.texts().count("Getting card hardware description : API failure."), 1);
    QVERIFY(d.manager.apiPollTimer().isActive());
}

void CardTests::releaseWaitsForARunningUpdate()
{
    QTemporaryDir dir;
    QVERIFY(writeFirmwareFile(dir.filePath("big.bit"), 200000));
    DetectedCards d({"k1"});
    d.manager.card(0)->updateFirmware(dir.filePath("big.bit"));
    // Under the address sanitizer a worker left running on the closed API
    // card object fails here.
    d.manager.releaseCards();
    QCOMPARE(d.manager.nbCards(), 0);
}

// Model objects need an API card object: without one, construction is a
// fatal error.
void CardTests::missingApiIsFatal()
{
    auto fatalTitle = [](auto make) -> QString {
        try {
            make();
        } catch (const Error& e) {
            return e.severity() == Severity::Fatal && e.text() == "Ostrel API was not accessed successfully."
                       ? e.title()
                       : QStringLiteral("wrong error");
        }
        return QStringLiteral("no error");
    };
    QCOMPARE(fatalTitle([] { Card c(nullptr, {}); }), QString());
    QCOMPARE(fatalTitle([] { Gpio g(nullptr, Gpio::Out, 0); }), QStringLiteral("GPIO"));
    QCOMPARE(fatalTitle([] { Clock c(nullptr); }), QStringLiteral("Clock"));
    QCOMPARE(fatalTitle([] { CardsGroup g(nullptr, 0, {}); }), QString());
}

// A GPO write the card cannot take is shown; the model keeps the requested
// state until a poll reads the card again.
void CardTests::failedGpoWriteIsShown()
{
    DetectedCards d({"k1"});
    Gpio* out = d.manager.card(0)->gpo(1);
    QSignalSpy activated(out, &Gpio::activatedChanged);
    QVERIFY(d.machine.control("remove 0").indexOf("error") != 0);
    out->setActivated(true);
    QCOMPARE(activated.count(), 1);
    QVERIFY(out->activated());
    QCOMPARE(d.boxes.texts().value(0), QStringLiteral("Setting gpo status : API failure."));
    QVERIFY(d.waitPolls(2));
    QCOMPARE(d.boxes.texts().count("Setting gpo status : API failure."), 1);
    QVERIFY(out->activated());  // the failing polls change nothing
}
