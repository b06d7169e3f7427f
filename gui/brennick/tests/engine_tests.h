#pragma once

#include <QObject>

class EngineTests : public QObject {
    Q_OBJECT
private slots:
    void splashThenMainWindowWithGroupsAndBufferSize();
    void halvornStartedFromTheViewsEndsWithBrennick();
};

// Ends with the cards still detected and the timers running, as the
// program does: the manager releases them when it is destroyed at exit.
class ExitTests : public QObject {
    Q_OBJECT
private slots:
    void managerIsReleasedAtExit();
};
