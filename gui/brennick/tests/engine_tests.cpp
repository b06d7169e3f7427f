// Brennick's start-up wiring in this process: version and Halvorn's starter
// published, the splash then the main window, detection after the root
// window exists, the main window's picture, and a Halvorn started from the
// views that ends with Brennick.
#include "engine_tests.h"

#include <QApplication>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <signal.h>

#include <cerrno>
#include <memory>

#include "app.h"
#include "asio_store.h"
#include "box_recorder.h"
#include "gui_program.h"
#include "halvorn.h"
#include "install_location.h"
#include "process_starter.h"
#include "registration.h"
#include "test_machine.h"
#include "window_picture.h"

namespace {

// Closes the window (the last one: the event loop ends) and runs the loop
// until then; the loop's exit code.
int closeAndRun(QQuickWindow* window)
{
    QTimer::singleShot(0, window, &QWindow::close);
    QTimer guard;  // the window never quit
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(42); });
    guard.start(20000);
    return QApplication::exec();
}

bool processRuns(qint64 pid) { return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH; }

}  // namespace

void EngineTests::splashThenMainWindowWithGroupsAndBufferSize()
{
    TestMachine machine({"k1-mic,serial=231800001234", "k1,serial=231800004321"});
    QVERIFY(machine.ready());
    AsioStore::clear();
    AsioStore::open(AsioStore::Key::Settings)->setValue("BufferSize", 256u);
    BoxRecorder boxes;
    registerBrennickModule();
    Halvorn& manager = Halvorn::instance();
    ProcessStarter starter(QStringLiteral("/nonexistent/halvorn"));
    {
        QQmlApplicationEngine engine;
        QVERIFY(startEngine(engine, manager, starter));
        QCOMPARE(engine.rootContext()->contextProperty("version").toString(), QStringLiteral("01.01.04.001"));
        QCOMPARE(engine.rootContext()->contextProperty("qtVersion").toString(), QStringLiteral(QT_VERSION_STR));
        QCOMPARE(engine.rootContext()->contextProperty("halvornStarter").value<QObject*>(), &starter);

        // The root window is the splash; the main window follows.
        auto* splash = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        QVERIFY(splash);
        QCOMPARE(splash->objectName(), QStringLiteral("appLoader"));
        QVERIFY(splash->flags() & Qt::SplashScreen);
        QCOMPARE(manager.nbGroups(), 0);  // detection waits for the next turn
        QQuickWindow* window = nullptr;
        QTRY_VERIFY((window = splash->property("mainWindow").value<QQuickWindow*>()));
        QTRY_VERIFY(window->isVisible());
        QVERIFY(!splash->isVisible());
        QCOMPARE(window->title(), QStringLiteral("Brennick"));
        QCOMPARE(window->width(), 700);
        QCOMPARE(window->minimumSize(), window->size());
        QCOMPARE(window->maximumSize(), window->size());

        QTRY_COMPARE(manager.nbGroups(), 2);
        QQuickItem* groups = gui_testing::findItem(window, "groupCombo");
        QVERIFY(groups);
        QTRY_COMPARE(groups->property("count").toInt(), 2);
        QString second;
        QVERIFY(QMetaObject::invokeMethod(groups, "textAt", Q_RETURN_ARG(QString, second), Q_ARG(int, 1)));
        QCOMPARE(second, QStringLiteral("OstrelK1e - 04321"));
        // The settings timer's first tick reads the stored size.
        QQuickItem* buffer = gui_testing::findItem(window, "bufferCombo");
        QVERIFY(buffer);
        QTRY_COMPARE(buffer->property("displayText").toString(), QStringLiteral("256 samples (5.3 ms at 48kHz)"));
        manager.group(1)->brennick()->setBufferSize(Brennick::Samples64);  // the groups share the settings
        QTRY_COMPARE(buffer->property("displayText").toString(), QStringLiteral("64 samples (1.3 ms at 48kHz)"));

        QVERIFY(QTest::qWaitForWindowExposed(window));
        QImage picture = gui_testing::renderedPicture(window);
        QCOMPARE(picture.size(), window->size());
        QCOMPARE(picture.pixelColor(4, 34), QColor("#1c2b3e"));   // the background
        QCOMPARE(picture.pixelColor(14, 44), QColor("#253d5a"));  // the group selector
        QVERIFY(!gui_testing::savePicture(picture, QStringLiteral(BRENNICK_PICTURES), "brennick-root.png").isEmpty());

        // Closing the main window ends the program.
        QCOMPARE(closeAndRun(window), 0);
    }
    // Nothing is released on quit: that is the manager's end.
    QCOMPARE(manager.nbGroups(), 2);
    manager.releaseCards();  // before the machine goes: its polls would fail
    QCOMPARE(boxes.count(), 0);
}

void EngineTests::halvornStartedFromTheViewsEndsWithBrennick()
{
    TestMachine machine({"k1"});
    QVERIFY(machine.ready());
    BoxRecorder boxes;
    registerBrennickModule();
    Halvorn& manager = Halvorn::instance();
    // The real halvorn, found where the install location's default points:
    // the folder of the running programs. Its temporary folder (its lock)
    // and its box log are the test's.
    QTemporaryDir tmp;
    auto starter = std::make_unique<ProcessStarter>(halvornProgramPath(installLocation()));
    QCOMPARE(starter->program(), QCoreApplication::applicationDirPath() + QStringLiteral("/halvorn"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", tmp.path());
    env.insert("OSTREL_GUI_BOX_LOG", tmp.filePath("boxes-halvorn.log"));
    starter->setProcessEnvironment(env);
    qint64 child = 0;
    {
        QQmlApplicationEngine engine;
        QVERIFY(startEngine(engine, manager, *starter));
        auto* splash = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        QVERIFY(splash);
        QQuickWindow* window = nullptr;
        QTRY_VERIFY((window = splash->property("mainWindow").value<QQuickWindow*>()));
        // As the view's button does.
        QObject* published = engine.rootContext()->contextProperty("halvornStarter").value<QObject*>();
        QVERIFY(QMetaObject::invokeMethod(published, "startProcess"));
        QVERIFY(starter->waitForStarted(10000));
        child = starter->processId();
        // Halvorn runs: it holds its own lock.
        QTRY_COMPARE_WITH_TIMEOUT(lockHolder(tmp.filePath("halvorn.lock")), child, 20000);
        QVERIFY(QMetaObject::invokeMethod(published, "startProcess"));  // still running: nothing
        QCOMPARE(starter->processId(), child);
        QCOMPARE(closeAndRun(window), 0);
    }
    QVERIFY(processRuns(child));  // the window's close alone leaves it
    starter.reset();              // the entry returns
    QVERIFY(!processRuns(child));
    QCOMPARE(readTextFile(tmp.filePath("boxes-halvorn.log")), QString());
    manager.releaseCards();
    QCOMPARE(boxes.count(), 0);
}

void ExitTests::managerIsReleasedAtExit()
{
    // Made before the manager, so destroyed after it at exit.
    static TestMachine machine({"k1"});
    QVERIFY(machine.ready());
    registerBrennickModule();
    ProcessStarter starter(QStringLiteral("/nonexistent/halvorn"));
    QQmlApplicationEngine engine;
    QVERIFY(startEngine(engine, Halvorn::instance(), starter));
    QTRY_COMPARE(Halvorn::instance().nbGroups(), 1);
    QVERIFY(Halvorn::instance().settingsTimer().isActive());
    // Left as it is: the application object goes at the end of main, the
    // manager after it, with its cards and its running timers.
}
