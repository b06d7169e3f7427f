/*
 * Declares the test cases for channel groups, solo and linked gain; as private slots they are run
 * by Qt Test without further registration.
 */
#pragma once

#include <QObject>

class MonitoringTests : public QObject {
    Q_OBJECT
private slots:
    void groupsAtConstruction();
    void mergeMakesTheSecondFollow();
    void mergeAndSplitTests();
    void splitKeepsLinked();
    void soloOfASplitComputerPair();
    void soloRestoresTheMutesBeforeIt();
    void soloFollowsMergesAndSplits();
    void emptyNameRefused();
    void linkedGainClamped();
    void resetRestoresTheGrouping();
    void outOfRangeShown();
};
