/*
 * Declares the Qt Test slots that check cards, GPIO, groups and firmware updates. The class has no
 * fields, so slots share nothing through it, and a _data slot supplies the rows its namesake runs
 * over.
 */
#pragma once

#include <QObject>

class CardTests : public QObject {
    Q_OBJECT
private slots:
    void identity();
    void firmwareVersionText();
    void clipThresholdTruncatedAndWrittenOnce_data();
    void clipThresholdTruncatedAndWrittenOnce();
    void clipThresholdSetter();
    void gpiFollowsTheCard();
    void gpoWritesAndFollowsOtherPrograms();
    void gpioOutOfRange();
    void masterCard();
    void firmwareFailures_data();
    void firmwareFailures();
    void firmwareUpdatePausesEveryCardsPolling();
    void firmwareWrittenButDescriptionUnreadable();
    void releaseWaitsForARunningUpdate();
    void missingApiIsFatal();
    void failedGpoWriteIsShown();
};
