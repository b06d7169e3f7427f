/*
 * Declares the Qt Test class for clock sources, sample rates and card locking; QTest feeds
 * rateMatching with the rows that rateMatching_data builds.
 */
#pragma once

#include <QObject>

class ClockTests : public QObject {
    Q_OBJECT
private slots:
    void sourcesAndRates();
    void rateMatching_data();
    void rateMatching();
    void sourceOutOfRange();
    void unlockedCardShowsApplication();
    void otherProgramsLockIsTakenOver();
    void unmatchedRateKeepsTheIndex();
    void selectingARateLocksTheCard();
    void refusedRateIsReportedAndPutBack();
    void prioritizedSource();
    void currentSourceFollowsTheCard();
};
