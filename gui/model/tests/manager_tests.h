/*
 * Declares the Qt Test class for the manager's card detection, lookups, release, reset, shutdown
 * and polling failures, each slot being one test.
 */
#pragma once

#include <QObject>

class ManagerTests : public QObject {
    Q_OBJECT
private slots:
    void nothingBeforeDetection();
    void noCard();
    void twoCardsTwoGroups();
    void detectingAgainPublishesZeroFirst();
    void outOfRangeIsShownOnceAndGivesNone();
    void releaseStopsEverything();
    void resetClearsClipThresholds();
    void shutdownRunsThePowerOffCommand();
    void shutdownWithoutCommandGoesOn();
    void vanishedCardIsShownOnce();
};
