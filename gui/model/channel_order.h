// The order of a card's channel list, on which the mixer matrix, the
// monitoring groups and the session files rely: computer playback, physical
// inputs, physical outputs, computer recording, each by channel number.
#pragma once

#include <QVector>

struct ChannelKey {
    bool out = false;
    bool internal = false;
    int number = 0;
};

// 0 playback (internal inputs), 1 physical inputs, 2 physical outputs,
// 3 recording (internal outputs).
int channelClass(const ChannelKey& key);

// Where a new channel goes in a list kept in that order: before the first
// channel of its class whose number is not smaller, else after the last
// channel of its class (or where its class would begin).
int channelPosition(const QVector<ChannelKey>& list, const ChannelKey& key);
