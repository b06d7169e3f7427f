#include "process_starter.h"

ProcessStarter::ProcessStarter(const QString& program, QObject* parent) : QProcess(parent) { setProgram(program); }

ProcessStarter::~ProcessStarter()
{
    // What QProcess's own destructor would do, without its warning.
    if (state() != NotRunning) {
        kill();
        waitForFinished();
    }
}

void ProcessStarter::startProcess()
{
    if (state() != NotRunning)
        return;
    start(ReadWrite);
}
