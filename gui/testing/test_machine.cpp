/*
 * Runs a machine process for the given card specs and publishes its socket path in this process's
 * environment, which programs started by runPeer inherit. The variable is shared by the whole
 * process and removed by the destructor, so machines must not overlap.
 */
#include "test_machine.h"

#include <QProcess>

#include <cstdlib>

#include "machine/machine_process.h"

TestMachine::TestMachine(const QStringList& cards)
{
    std::vector<std::string> specs;
    for (const QString& c : cards)
        specs.push_back(c.toStdString());
    process_ = std::make_unique<machine::testing::MachineProcess>(std::move(specs));
    if (process_->ready())
        qputenv("OSTREL_MACHINE", QByteArray::fromStdString(process_->socketPath()));
}

TestMachine::~TestMachine()
{
    process_.reset();
    qunsetenv("OSTREL_MACHINE");
}

bool TestMachine::ready() const { return process_->ready(); }

QString TestMachine::socketPath() const { return QString::fromStdString(process_->socketPath()); }

QString TestMachine::control(const QString& command) const
{
    return QString::fromStdString(process_->control(command.toStdString()));
}

int runPeer(const QStringList& arguments)
{
    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedChannels);
    peer.start(QStringLiteral(QUILLANE_PEER), arguments);
    // A failed start, a crash and a run over 30 seconds give -1, distinct from the peer's own exit
    // codes.
    if (!peer.waitForFinished(30000) || peer.exitStatus() != QProcess::NormalExit)
        return -1;
    return peer.exitCode();
}
