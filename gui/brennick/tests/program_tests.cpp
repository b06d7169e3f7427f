// The brennick program itself: one instance per user.
#include "program_tests.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "gui_program.h"
#include "test_machine.h"

namespace {

std::unique_ptr<QProcess> startBrennick(const QTemporaryDir& tmp, const QString& name)
{
    return startGuiProgram(QStringLiteral(BRENNICK_BINARY), tmp, name);
}

// The global lockHolder takes the path of a lock file; this one takes the test's folder and adds
// Brennick's lock name.
qint64 lockHolder(const QTemporaryDir& tmp) { return ::lockHolder(tmp.filePath("brennick.lock")); }

QString boxes(const QTemporaryDir& tmp, const QString& name) { return readTextFile(tmp.filePath("boxes-" + name + ".log")); }

}  // namespace

void ProgramTests::secondInstanceIsRefused()
{
    TestMachine machine({"k1"});
    QVERIFY(machine.ready());
    QTemporaryDir tmp;
    auto first = startBrennick(tmp, "first");
    QVERIFY(first->waitForStarted());
    // A started process may not have reached its lock yet. Waiting until the holder is the first
    // one's process id makes sure that the second start is the one refused.
    QTRY_COMPARE_WITH_TIMEOUT(lockHolder(tmp), first->processId(), 20000);

    auto second = startBrennick(tmp, "second");
    QVERIFY(second->waitForFinished(30000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    // The 1 is runBrennick's return when takeInstanceLock fails; a normal exit rules out a crash.
    QCOMPARE(second->exitCode(), 1);
    QCOMPARE(boxes(tmp, "second"), QStringLiteral("Critical\tError\tBrennick is already running.\n"));

    // The first one was not disturbed, and a Halvorn lock is another lock.
    QCOMPARE(first->state(), QProcess::Running);
    // The refused start must not have taken over the lock, so the holder is still the first
    // process.
    QCOMPARE(lockHolder(tmp), first->processId());
    QVERIFY(!QFile::exists(tmp.filePath("halvorn.lock")));
    QCOMPARE(boxes(tmp, "first"), QString());
    killProgram(*first);
}

void ProgramTests::crashedInstanceDoesNotBlock()
{
    // A machine without cards is enough here, as only the lock is tested.
    TestMachine machine({});
    QVERIFY(machine.ready());
    QTemporaryDir tmp;
    auto crashed = startBrennick(tmp, "crashed");
    QVERIFY(crashed->waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(lockHolder(tmp), crashed->processId(), 20000);
    killProgram(*crashed);  // killed: the lock file stays behind
    QVERIFY(QFile::exists(tmp.filePath("brennick.lock")));

    auto next = startBrennick(tmp, "next");
    QVERIFY(next->waitForStarted());
    // The file left behind names a process that is gone. The new start has to take it over, which
    // shows as the holder changing to its own process id, with no box raised.
    QTRY_COMPARE_WITH_TIMEOUT(lockHolder(tmp), next->processId(), 20000);
    QCOMPARE(next->state(), QProcess::Running);
    QCOMPARE(boxes(tmp, "next"), QString());
    killProgram(*next);
}
