// The program's start-up wiring in this process: version, detection queued
// after the root window exists, the window's picture, and the release of
// the cards when the application quits through the window.
#include "engine_tests.h"

#include <QApplication>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "app.h"
#include "box_recorder.h"
#include "halvorn.h"
#include "registration.h"
#include "test_machine.h"

namespace {

// The texts of the items of that name, in the order of the item tree
// (delegates of a repeater hang there, not under the window's objects).
void collectTexts(QQuickItem* item, const QString& name, QStringList& texts)
{
    if (item->objectName() == name)
        texts.append(item->property("text").toString());
    for (QQuickItem* child : item->childItems())
        collectTexts(child, name, texts);
}

QStringList labelTexts(QQuickWindow* window, const QString& name)
{
    QStringList texts;
    collectTexts(window->contentItem(), name, texts);
    return texts;
}

}  // namespace

void EngineTests::rootWindowThenDetectionThenRelease()
{
    TestMachine machine({"k1-mic,serial=231800001234", "k1,serial=231800004321"});
    QVERIFY(machine.ready());
    BoxRecorder boxes;
    registerHalvornModule();
    Halvorn& manager = Halvorn::instance();
    QSignalSpy counts(&manager, &Halvorn::nbCardsChanged);
    {
        QQmlApplicationEngine engine;
        QVERIFY(startEngine(engine, manager));
        QCOMPARE(engine.rootContext()->contextProperty("version").toString(), QStringLiteral("01.01.04.001"));

        // The root window exists and shows no card yet: detection waits for
        // the next turn of the event loop.
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        QVERIFY(window);
        QCOMPARE(window->objectName(), QStringLiteral("appLoader"));
        QCOMPARE(manager.nbCards(), 0);
        QCOMPARE(counts.count(), 0);
        QCOMPARE(labelTexts(window, "cardCount"), QStringList({"0 cards detected"}));

        QTRY_COMPARE(manager.nbCards(), 2);
        QCOMPARE(counts.count(), 2);  // 0, then the detected count
        QCOMPARE(labelTexts(window, "cardCount"), QStringList({"2 cards detected"}));
        QTRY_COMPARE(labelTexts(window, "cardName"), QStringList({"OstrelK1e-MIC - 01234", "OstrelK1e - 04321"}));

        QVERIFY(QTest::qWaitForWindowExposed(window));
        QSignalSpy frames(window, &QQuickWindow::frameSwapped);
        window->update();
        QVERIFY(frames.wait(5000));
        // Qt Quick's software renderer gives an empty QQuickWindow::grabWindow()
        // on the offscreen platform (Qt 5.15); the screen's grab reads the
        // window's backing store, which that renderer paints.
        QImage picture = window->screen()->grabWindow(window->winId()).toImage();
        QCOMPARE(picture.size(), QSize(480, 320));
        QCOMPARE(picture.pixelColor(4, 4), QColor("#1d2430"));   // the background
        QCOMPARE(picture.pixelColor(30, 98), QColor("#2b3545"));  // the first card's row
        QString path = QDir(QStringLiteral(HALVORN_PICTURES)).filePath("halvorn-root.png");
        QDir().mkpath(QStringLiteral(HALVORN_PICTURES));
        QVERIFY(picture.save(path));
        qInfo("root window picture: %s", qPrintable(path));

        // Closing the last window quits; quitting releases the cards before
        // anything is destroyed.
        QTimer::singleShot(0, window, &QWindow::close);
        QTimer::singleShot(20000, [] { QCoreApplication::exit(42); });  // guard: the window never quit
        QCOMPARE(QApplication::exec(), 0);
        QCOMPARE(manager.nbCards(), 0);
        QCOMPARE(counts.last().at(0).toInt(), 0);
        QVERIFY(!manager.apiPollTimer().isActive());
    }
    QCOMPARE(boxes.count(), 0);
}
