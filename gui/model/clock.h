// The clock of a card group: which source the card follows, the source the
// user prioritised, and the internal sampling rate (or the rate left to the
// applications). Polled every 100 ms through its group.
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

#include <cstdint>

#include "poll_failures.h"
#include "sync_source.h"

namespace Ostrel {
class ICard;
}

class Clock : public QObject {
    Q_OBJECT
    Q_PROPERTY(SyncSource* currentSource READ currentSource WRITE setCurrentSource NOTIFY currentSourceChanged)
    Q_PROPERTY(SyncSource* prioritizedSource READ prioritizedSource WRITE setPrioritizedSource NOTIFY
                   prioritizedSourceChanged)
    Q_PROPERTY(int nbSources READ nbSources CONSTANT)
    Q_PROPERTY(QStringList sourcesList READ sourcesList CONSTANT)
    Q_PROPERTY(InternalSamplingRate internalSamplingRateIndex READ internalSamplingRateIndex WRITE
                   setInternalSamplingRateIndex NOTIFY internalSamplingRateIndexChanged)
    Q_PROPERTY(QStringList internalSamplingRatesList READ internalSamplingRatesList CONSTANT)

public:
    // The rate of each entry is read from its name ("Fs" and "Hz" removed);
    // Application leaves the rate unlocked, to the playing application.
    enum InternalSamplingRate {
        Fs11025Hz,
        Fs16000Hz,
        Fs22050Hz,
        Fs24000Hz,
        Fs32000Hz,
        Fs44100Hz,
        Fs48000Hz,
        Fs64000Hz,
        Fs88200Hz,
        Fs96000Hz,
        Fs128000Hz,
        Fs176400Hz,
        Fs192000Hz,
        Application,
    };
    Q_ENUM(InternalSamplingRate)

    // Reads the card's clock state; raises Error when a read fails.
    // failures: the card's poll failure record (the clock keeps its own
    // when none is given).
    Clock(Ostrel::ICard* api, QObject* parent = nullptr, PollFailures* failures = nullptr);

    SyncSource* currentSource() const { return current_; }
    SyncSource* prioritizedSource() const { return prioritized_; }
    int nbSources() const { return int(sources_.size()); }
    QStringList sourcesList() const { return sourcesList_; }
    InternalSamplingRate internalSamplingRateIndex() const { return rateIndex_; }
    QStringList internalSamplingRatesList() const { return ratesList_; }

    // The source at a position; raises Error out of 0..3.
    SyncSource* sourceAt(int index) const;
    // The rate in Hz of entries 0 to 12, 0 for Application.
    static uint32_t entryRate(InternalSamplingRate entry);
    // The first entry whose rate lies within 2 Hz of hz, or -1.
    static int matchingEntry(uint32_t hz);

public slots:
    // The source at a position; out of range reports the access error and
    // gives none.
    SyncSource* source(int sourceIndex);
    SyncSource* sourceFromType(SyncSource::Type type) const;
    void setCurrentSource(SyncSource* source);
    // Writes the priorities (source, none, none) to the card.
    void setPrioritizedSource(SyncSource* source);
    // Locks the card to the entry's rate (or unlocks it for Application)
    // and publishes the rate the card really has, even when unchanged.
    void setInternalSamplingRateIndex(Clock::InternalSamplingRate index);
    void apiPoll();

signals:
    void currentSourceChanged(SyncSource* source);
    void prioritizedSourceChanged(SyncSource* source);
    void internalSamplingRateIndexChanged(Clock::InternalSamplingRate index);
    void configChanged();

private:
    void readStates(bool publish);
    SyncSource* firstPriority() const;
    void storeIndex(InternalSamplingRate index);

    Ostrel::ICard* api_;
    QList<SyncSource*> sources_;
    QStringList sourcesList_, ratesList_;
    SyncSource* current_ = nullptr;
    SyncSource* prioritized_ = nullptr;
    InternalSamplingRate rateIndex_ = Fs48000Hz;
    PollFailures ownFailures_;
    PollFailures* failures_;
};
