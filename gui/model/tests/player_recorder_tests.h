/*
 * Declares the playback and recording test cases; Qt Test runs streamThatCannotStart() once for
 * each row its _data slot adds, so the two names must stay paired.
 */
#pragma once

#include <QObject>

class PlayerRecorderTests : public QObject {
    Q_OBJECT
private slots:
    void endpointsAndRecordingsInOrder();
    void playedSineComesBackThroughTheCardsMixer();
    void stopRightAfterStartLeavesNothingRunning();
    void workerWithoutBufferEventsEndsQuietlyAndReleasesItsStream();
    void streamThatCannotStart_data();
    void streamThatCannotStart();
    void recordingFilesNumberedAcrossRecorders();
    void recordingFolderThatCannotBeWritten();
    void asioChannelCountsAreTheGroupsHostStreams();
};
