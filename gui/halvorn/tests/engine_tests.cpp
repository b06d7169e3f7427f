// The program's start-up wiring in this process: version, the splash as
// root window with detection queued after it exists, the main window
// loaded behind it and shown maximised, and the release of the cards when
// the application quits through the main window.
#include "engine_tests.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "app.h"
#include "box_recorder.h"
#include "halvorn.h"
#include "registration.h"
#include "session.h"
#include "test_machine.h"
#include "window_picture.h"

QQuickWindow* findWindow(const QString& name)
{
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->objectName() == name)
            return qobject_cast<QQuickWindow*>(w);
    return nullptr;
}

void EngineTests::splashThenMainWindowThenRelease()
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

        // The root window is the splash; detection waits for the next turn
        // of the event loop.
        auto* splash = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        QVERIFY(splash);
        QCOMPARE(splash->objectName(), QStringLiteral("appLoader"));
        QVERIFY(splash->flags() & Qt::SplashScreen);
        QCOMPARE(splash->width(), 800);
        QCOMPARE(manager.nbCards(), 0);
        QCOMPARE(counts.count(), 0);

        // The main window comes, maximised; the splash goes.
        QTRY_VERIFY_WITH_TIMEOUT(findWindow("mainWindow") && findWindow("mainWindow")->isVisible(), 20000);
        QQuickWindow* window = findWindow("mainWindow");
        QCOMPARE(window->windowStates() & Qt::WindowMaximized, Qt::WindowMaximized);
        QTRY_VERIFY(!splash->isVisible());
        QTRY_COMPARE(manager.nbCards(), 2);
        QCOMPARE(counts.count(), 2);  // 0, then the detected count
        QTRY_COMPARE(gui_testing::labelTexts(window, "cardName"),
                     QStringList({"OstrelK1e-MIC - 01234", "OstrelK1e - 04321"}));

        // The detection changed the card count: the session is unsaved, and
        // closing would ask to save it first (the session tests).
        QVERIFY(!Session::instance().saved());
        Session::instance().setSaved(true);

        // Closing the main window of a saved session quits; quitting
        // releases the cards before anything is destroyed.
        QTimer::singleShot(0, window, &QWindow::close);
        QTimer::singleShot(20000, [] { QCoreApplication::exit(42); });  // guard: the window never quit
        QCOMPARE(QApplication::exec(), 0);
        QCOMPARE(manager.nbCards(), 0);
        QCOMPARE(counts.last().at(0).toInt(), 0);
        QVERIFY(!manager.apiPollTimer().isActive());
    }
    QCOMPARE(boxes.count(), 0);
}
