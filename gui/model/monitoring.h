// The monitoring strips of one direction of a card: which neighbouring
// channels are joined into pairs, linked gain changes, and solo, which
// mutes every channel outside the soloed strip and gives the previous
// mutes back when it ends. Every effect on the card goes through the
// channels' setters.
#pragma once

#include <QList>
#include <QObject>
#include <QVector>

#include "channels_group.h"

class Monitoring : public QObject {
    Q_OBJECT
    Q_PROPERTY(int nbChannelsGroups READ nbChannelsGroups NOTIFY nbChannelsGroupsChanged)
    Q_PROPERTY(ChannelsGroup* headphones READ headphones CONSTANT)
    Q_PROPERTY(int soloIndex READ soloIndex NOTIFY soloIndexChanged)
    Q_PROPERTY(uint nbSolos READ nbSolos WRITE setNbSolos NOTIFY nbSolosChanged)

public:
    // channels: one direction's channels in the card's order. A physical
    // analog channel is a strip of its own; any other channel is paired
    // with the one after it.
    explicit Monitoring(const QVector<Channel*>& channels, QObject* parent = nullptr);

    int nbChannelsGroups() const { return int(groups_.size()); }
    ChannelsGroup* headphones() const { return nullptr; }
    int soloIndex() const { return soloIndex_; }
    uint nbSolos() const { return nbSolos_; }
    const QList<bool>& savedMutes() const { return savedMutes_; }

    // Raises Error out of range.
    ChannelsGroup* channelsGroupAt(int index) const;
    // The grouping of construction again (after the channels' reset), and
    // the end of any solo.
    void reset();

public slots:
    // Out of range shows the error (and gives none, or does nothing).
    ChannelsGroup* channelsGroup(int index);
    bool canChannelMerge(int index) const;
    void mergeChannels(int index);
    bool canChannelSplit(int index) const;
    void splitChannels(int index);
    void addLinkedGain(int gainAddition);
    // index: a group, or -1 to end the solo. Any other index is ignored.
    void activateSolo(int index);
    void setNbSolos(uint nbSolos);

signals:
    void nbChannelsGroupsChanged(int nbChannelsGroups);
    void soloIndexChanged(int soloIndex);
    void nbSolosChanged(uint nbSolos);
    void configChanged();

private:
    ChannelsGroup* addGroup(const QVector<Channel*>& channels, int position);
    void merge(int index);
    void split(int index);
    // Mutes every channel except those of the groups first .. last.
    void soloGroups(int first, int last);

    QList<ChannelsGroup*> groups_;
    int soloIndex_ = -1;
    uint nbSolos_ = 1;
    QList<bool> savedMutes_;
};
