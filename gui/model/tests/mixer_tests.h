/*
 * Declares the mixer test cases as private slots, which Qt Test finds through the meta-object and
 * runs in declaration order.
 */
#pragma once

#include <QObject>

class MixerTests : public QObject {
    Q_OBJECT
private slots:
    void routesAtHardwareIndexes();
    void routeReachesTheCardsMixer();
    void outOfRangeShownOnce();
    void gainWrittenOnlyWhenActivated();
    void unavailableRouteIsCut();
    void crossPointChangedElsewhereIsPickedUp();
    void resetLeavesTheDiagonal();
};
