// A card's hardware mixer matrix: its channels by direction and one route
// per cross-point, plus two display settings of the views.
#pragma once

#include <QObject>
#include <QVector>

#include "channel.h"
#include "poll_failures.h"
#include "route.h"

class Mixer : public QObject {
    Q_OBJECT
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(bool reducedMatrix READ reducedMatrix WRITE setReducedMatrix NOTIFY reducedMatrixChanged)
    Q_PROPERTY(int nbChannelsIn READ nbChannelsIn CONSTANT)
    Q_PROPERTY(int nbChannelsOut READ nbChannelsOut CONSTANT)

public:
    enum Mode { Full = 0, Lite = 1 };
    Q_ENUM(Mode)

    // channels: the card's channel list in its order. Every route reads
    // its cross-point through the first input channel's endpoint.
    explicit Mixer(const QVector<Channel*>& channels, QObject* parent = nullptr, PollFailures* failures = nullptr);

    Mode mode() const { return mode_; }
    bool reducedMatrix() const { return reducedMatrix_; }
    int nbChannelsIn() const { return int(channelsIn_.size()); }
    int nbChannelsOut() const { return int(channelsOut_.size()); }

    // By position in the input or output list; raise Error out of range.
    Channel* channelInAt(int index) const;
    Channel* channelOutAt(int index) const;
    Route* routeAt(int channelInIndex, int channelOutIndex) const;

public slots:
    // The same, for the views: out of range shows the error and gives none.
    Channel* channelIn(int index);
    Channel* channelOut(int index);
    Route* route(int channelInIndex, int channelOutIndex);
    void setMode(Mixer::Mode mode);
    void setReducedMatrix(bool reducedMatrix);
    // Every channel back to its defaults, then the diagonal activated at
    // 0 dB and every other cross-point cut.
    void reset();
    void wasapiPoll();

signals:
    void modeChanged(Mixer::Mode mode);
    void reducedMatrixChanged(bool reducedMatrix);
    void configChanged();

private:
    Mode mode_ = Full;
    bool reducedMatrix_ = false;
    QVector<Channel*> channelsIn_, channelsOut_;
    QVector<QVector<Route*>> routes_;
};
