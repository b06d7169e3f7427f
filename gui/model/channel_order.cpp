/*
 * Ranks channel keys by class and finds the index that keeps a list sorted by class, then by
 * number.
 */
#include "channel_order.h"

int channelClass(const ChannelKey& key)
{
    if (!key.out)
        return key.internal ? 0 : 1;
    return key.internal ? 3 : 2;
}

int channelPosition(const QVector<ChannelKey>& list, const ChannelKey& key)
{
    int cls = channelClass(key);
    int i = 0;
    while (i < list.size() && channelClass(list[i]) < cls)
        ++i;
    // Among physical inputs 0, 1 and 3, number 2 stops at the 3.
    while (i < list.size() && channelClass(list[i]) == cls && list[i].number < key.number)
        ++i;
    return i;
}
