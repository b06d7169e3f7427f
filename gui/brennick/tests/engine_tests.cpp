// Brennick's start-up wiring in this process: version and Halvorn's starter
// published, detection after the root window exists, the window's picture,
// and a Halvorn started from the views that ends with Brennick.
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

void EngineTests::rootWindowShowsGroupsAndBufferSize()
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
        QCOMPARE(engine.rootContext()->contextProperty("halvornStarter").value<QObject*>(), &starter);

        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        QVERIFY(window);
        QCOMPARE(window->objectName(), QStringLiteral("appLoader"));
        QCOMPARE(window->title(), QStringLiteral("Brennick"));
        QCOMPARE(manager.nbGroups(), 0);  // detection waits for the next turn
        QCOMPARE(gui_testing::labelTexts(window, "bufferSize"), QStringList({"ASIO buffer size: none"}));

        QTRY_COMPARE(manager.nbGroups(), 2);
        QTRY_COMPARE(gui_testing::labelTexts(window, "groupName"), QStringList({"OstrelK1e-MIC - 01234", "OstrelK1e - 04321"}));
        // The settings timer's first tick reads the stored size.
        QTRY_COMPARE(gui_testing::labelTexts(window, "bufferSize"), QStringList({"ASIO buffer size: 256 samples"}));
        manager.group(1)->brennick()->setBufferSize(Brennick::Samples64);  // the groups share the settings
        QTRY_COMPARE(gui_testing::labelTexts(window, "bufferSize"), QStringList({"ASIO buffer size: 64 samples"}));

        QVERIFY(QTest::qWaitForWindowExposed(window));
        QImage picture = gui_testing::renderedPicture(window);
        QCOMPARE(picture.size(), QSize(480, 320));
        QCOMPARE(picture.pixelColor(4, 4), QColor("#1d2430"));     // the background
        QCOMPARE(picture.pixelColor(30, 110), QColor("#2b3545"));  // the first group's row
        QCOMPARE(picture.pixelColor(30, 158), QColor("#2b3545"));  // the second group's row
        QVERIFY(!gui_testing::savePicture(picture, QStringLiteral(BRENNICK_PICTURES), "brennick-root.png").isEmpty());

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
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        QVERIFY(window);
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
