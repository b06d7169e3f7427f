// A running ostrel-machine for the GUI tests: started on a temporary socket
// with the given cards; the programs' socket variable points to it while
// it lives.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace machine::testing {
class MachineProcess;
}

class TestMachine {
public:
    // cards: card specs of the machine's command line ("k1-mic", "k1,serial=N").
    explicit TestMachine(const QStringList& cards);
    ~TestMachine();
    bool ready() const;
    QString socketPath() const;

    // One control command of the machine (gpi, sync, fault, remove, ...);
    // the reply, or a text starting with "error" when refused. Every test
    // sends its control commands through here.
    QString control(const QString& command) const;

private:
    std::unique_ptr<machine::testing::MachineProcess> process_;
};

// Runs quillane_peer (another program using Quillane on the same machine)
// with these arguments; its exit code, -1 when it did not run.
int runPeer(const QStringList& arguments);
