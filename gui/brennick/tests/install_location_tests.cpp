// Where Brennick finds Halvorn: the install location setting, its default,
// and a location without Halvorn.
#include "install_location_tests.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "box_recorder.h"
#include "install_location.h"
#include "process_starter.h"


// Qt Test calls this before each test. The tests share one stored setting, so without the removal
// a location written by one, such as /opt/kit, would break the default expected by another.
void InstallLocationTests::init()
{
    QSettings s(QStringLiteral("Velmora"), QStringLiteral("Ostrel Kit"));
    s.remove(QStringLiteral("InstallLocation"));
}

void InstallLocationTests::programPath()
{
    QCOMPARE(halvornProgramPath(QStringLiteral("/opt/kit")), QStringLiteral("/opt/kit/halvorn"));
    // An empty location still gets the separator, which makes the path absolute.
    QCOMPARE(halvornProgramPath(QString()), QStringLiteral("/halvorn"));
}

void InstallLocationTests::defaultIsTheProgramsFolder()
{
    QCOMPARE(installLocation(), QCoreApplication::applicationDirPath());
}

void InstallLocationTests::settingIsTheLocation()
{
    QSettings(QStringLiteral("Velmora"), QStringLiteral("Ostrel Kit"))
        .setValue(QStringLiteral("InstallLocation"), QStringLiteral("/opt/kit"));
    QCOMPARE(installLocation(), QStringLiteral("/opt/kit"));
}

void InstallLocationTests::wrongLocationStartsNothingSilently()
{
    QSettings(QStringLiteral("Velmora"), QStringLiteral("Ostrel Kit"))
        .setValue(QStringLiteral("InstallLocation"), QStringLiteral("/nonexistent/kit"));
    BoxRecorder boxes;
    ProcessStarter starter(halvornProgramPath(installLocation()));
    // Attached before the start, so that an error reported during startProcess() is counted too.
    QSignalSpy failed(&starter, &QProcess::errorOccurred);
    starter.startProcess();
    QTRY_COMPARE(failed.count(), 1);
    // The first index picks the emission, the second its argument: the one error must be a failed
    // start, not a crash or a timeout.
    QCOMPARE(failed.at(0).at(0).value<QProcess::ProcessError>(), QProcess::FailedToStart);
    QCOMPARE(starter.state(), QProcess::NotRunning);
    QCOMPARE(boxes.count(), 0);
}
