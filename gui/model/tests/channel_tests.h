/*
 * Declares the Qt Test slots for channels and meters. The class holds no state: each slot builds
 * the machine it needs itself.
 */
#pragma once

#include <QObject>

class ChannelTests : public QObject {
    Q_OBJECT
private slots:
    void channelListInTheCardsOrder();
    void physicalGainClampedAndWritten();
    void internalGainReachesTheDriverUnscaled();
    void microphoneSettings();
    void microphoneIgnoredWhereThereIsNone();
    void pollPicksUpAnotherProgram();
    void selectionBelongsToEachThread();
    void metersFollowTheSines();
    void resetBringsDefaultsBack();
    void removedCardShownOnce();
};
