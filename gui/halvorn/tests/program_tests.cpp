// The halvorn program itself: one instance per user.
#include "program_tests.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/time.h>

#include <memory>

#include "gui_program.h"
#include "test_machine.h"

namespace {

// The name keeps instances sharing one folder apart: each has its own box log, such as
// boxes-second.log for "second".
std::unique_ptr<QProcess> startHalvorn(const QTemporaryDir& tmp, const QString& name)
{
    return startGuiProgram(QStringLiteral(HALVORN_BINARY), tmp, name);
}

QString readFile(const QString& path) { return readTextFile(path); }

// The leading :: selects the global helper that takes a path, not this wrapper.
qint64 lockHolder(const QTemporaryDir& tmp) { return ::lockHolder(tmp.filePath("halvorn.lock")); }

void stop(QProcess& p) { killProgram(p); }

}  // namespace

void ProgramTests::secondInstanceIsRefused()
{
    TestMachine machine({"k1"});
    QVERIFY(machine.ready());
    QTemporaryDir tmp;
    auto first = startHalvorn(tmp, "first");
    // processId() is 0 until the process runs, so the start is awaited before the lock is compared
    // with it.
    QVERIFY(first->waitForStarted());
    // The first instance must hold the lock before the second starts, or the second could win the
    // race and the roles would swap.
    QTRY_COMPARE_WITH_TIMEOUT(lockHolder(tmp), first->processId(), 20000);

    auto second = startHalvorn(tmp, "second");
    QVERIFY(second->waitForFinished(30000));
    // A refusal is an ordinary exit with code 1; checking the status first tells it from a crash.
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 1);
    QCOMPARE(readFile(tmp.filePath("boxes-second.log")), QStringLiteral("Critical\tError\tHalvorn is already running.\n"));

    // Still refused once the lock is old: only a holder that no longer
    // runs makes it stale.
    struct timeval hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    // Sets both access and modification time back 3600 seconds; utimes returns 0 on success, so
    // the comparison confirms that the file really was aged.
    QCOMPARE(utimes(QFile::encodeName(tmp.filePath("halvorn.lock")).constData(), hourAgo), 0);
    auto third = startHalvorn(tmp, "third");
    QVERIFY(third->waitForFinished(30000));
    QCOMPARE(third->exitCode(), 1);

    // The first one was not disturbed.
    QCOMPARE(first->state(), QProcess::Running);
    // The lock still names the first process after two refused starts, so neither of them took it
    // over.
    QCOMPARE(lockHolder(tmp), first->processId());
    QCOMPARE(readFile(tmp.filePath("boxes-first.log")), QString());
    stop(*first);
}

void ProgramTests::crashedInstanceDoesNotBlock()
{
    // The machine has no cards: taking the lock does not depend on one.
    TestMachine machine({});
    QVERIFY(machine.ready());
    QTemporaryDir tmp;
    auto crashed = startHalvorn(tmp, "crashed");
    QVERIFY(crashed->waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(lockHolder(tmp), crashed->processId(), 20000);
    stop(*crashed);  // killed: the lock file stays behind
    // Without a leftover file the next start would show nothing about stale locks.
    QVERIFY(QFile::exists(tmp.filePath("halvorn.lock")));

    auto next = startHalvorn(tmp, "next");
    QVERIFY(next->waitForStarted());
    // The file already exists here, so the wait is for its holder to change from the killed
    // process to the new one.
    QTRY_COMPARE_WITH_TIMEOUT(lockHolder(tmp), next->processId(), 20000);
    QCOMPARE(next->state(), QProcess::Running);
    QCOMPARE(readFile(tmp.filePath("boxes-next.log")), QString());
    stop(*next);
}
