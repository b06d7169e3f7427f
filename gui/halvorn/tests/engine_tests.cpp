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
#include "window_picture.h"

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
        QCOMPARE(gui_testing::labelTexts(window, "cardCount"), QStringList({"0 cards detected"}));

        QTRY_COMPARE(manager.nbCards(), 2);
        QCOMPARE(counts.count(), 2);  // 0, then the detected count
        QCOMPARE(gui_testing::labelTexts(window, "cardCount"), QStringList({"2 cards detected"}));
        QTRY_COMPARE(gui_testing::labelTexts(window, "cardName"), QStringList({"OstrelK1e-MIC - 01234", "OstrelK1e - 04321"}));

        QVERIFY(QTest::qWaitForWindowExposed(window));
        QImage picture = gui_testing::renderedPicture(window);
        QCOMPARE(picture.size(), QSize(480, 320));
        QCOMPARE(picture.pixelColor(4, 4), QColor("#1d2430"));   // the background
        QCOMPARE(picture.pixelColor(30, 98), QColor("#2b3545"));  // the first card's row
        QVERIFY(!gui_testing::savePicture(picture, QStringLiteral(HALVORN_PICTURES), "halvorn-root.png").isEmpty());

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
