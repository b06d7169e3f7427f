/*
 * Keeps a card's channels as an ordered list of strips that can be joined, split and soloed. merge
 * and split rebuild the list first, then carry a running solo along, because soloIndex_ is a
 * position in that list, and announce the new count last. savedMutes_ holds one mute per channel
 * in strip order; regrouping leaves that order alone, so activateSolo can hand the mutes back by
 * position.
 */
#include "monitoring.h"

#include <QQmlEngine>

#include "error.h"
#include "report_error.h"

namespace {

Error groupOutOfRange(int index)
{
    return Error(Severity::Error, QStringLiteral("Monitoring channels group %1 access").arg(index + 1),
                 Kind::OutOfRange);
}

bool isPhysicalAnalog(const Channel* c) { return !c->internal() && c->type() == Channel::Analog; }

bool isPhysicalAnalog(const ChannelsGroup* g) { return !g->internal() && g->type() == Channel::Analog; }

}  // namespace

Monitoring::Monitoring(const QVector<Channel*>& channels, QObject* parent) : QObject(parent)
{
    // Steps on by the size just taken, so no channel lands in two strips. Two physical analog
    // channels followed by three others give strips of 1, 1, 2 and 1: the last has no neighbour
    // left.
    for (int i = 0; i < channels.size();) {
        int size = isPhysicalAnalog(channels[i]) || i + 1 == channels.size() ? 1 : 2;
        addGroup(channels.mid(i, size), nbChannelsGroups());
        i += size;
    }
    connect(this, &Monitoring::nbChannelsGroupsChanged, this, &Monitoring::configChanged);
    connect(this, &Monitoring::soloIndexChanged, this, &Monitoring::configChanged);
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

ChannelsGroup* Monitoring::addGroup(const QVector<Channel*>& channels, int position)
{
    auto* g = new ChannelsGroup(channels, this);
    // A group made by a split is part of the session as much as one made
    // here: its changes mark the session unsaved too.
    connect(g, &ChannelsGroup::configChanged, this, &Monitoring::configChanged);
    groups_.insert(position, g);
    return g;
}

ChannelsGroup* Monitoring::channelsGroupAt(int index) const
{
    if (index < 0 || index >= nbChannelsGroups())
        throw groupOutOfRange(index);
    return groups_[index];
}

ChannelsGroup* Monitoring::channelsGroup(int index)
{
    try {
        return channelsGroupAt(index);
    } catch (const Error& e) {
        reportError(e);
        return nullptr;
    }
}

bool Monitoring::canChannelMerge(int index) const
{
    if (index < 0 || index >= nbChannelsGroups() - 1)
        return false;
    const ChannelsGroup* a = groups_[index];
    const ChannelsGroup* b = groups_[index + 1];
    // A pair starts at an even channel number: single strips of channels 2 and 3 can join, those
    // of 3 and 4 cannot.
    return a->channels().first()->number() % 2 == 0 && a->nbChannels() == 1 && b->nbChannels() == 1 &&
           a->type() == b->type() && a->internal() == b->internal();
}

void Monitoring::mergeChannels(int index)
{
    // Only a bad index is reported. A valid strip that cannot merge, such as the last one, is left
    // alone by merge() without a box.
    if (index < 0 || index >= nbChannelsGroups()) {
        reportError(groupOutOfRange(index));
        return;
    }
    merge(index);
}

void Monitoring::merge(int index)
{
    if (!canChannelMerge(index))
        return;
    ChannelsGroup* kept = groups_[index];
    ChannelsGroup* removed = groups_[index + 1];
    kept->setChannels(kept->channels() + removed->channels());
    kept->setName(kept->builtName());
    groups_.removeAt(index + 1);
    // A solo on the left strip alone would spread to a second channel, so it ends; one that
    // covered both halves goes on as a single strip. A solo further right moves one place left, so
    // a solo on the removed strip becomes one on the joined pair.
    if (soloIndex_ == index) {
        if (nbSolos_ < 2)
            activateSolo(-1);
        else
            setNbSolos(1);
    } else if (soloIndex_ > index) {
        activateSolo(soloIndex_ - 1);
    }
    // The removed strip has left the list but is deleted only after this signal, so directly
    // called receivers can still hold it.
    emit nbChannelsGroupsChanged(nbChannelsGroups());
    delete removed;
}

bool Monitoring::canChannelSplit(int index) const
{
    return index >= 0 && index < nbChannelsGroups() && groups_[index]->nbChannels() > 1;
}

void Monitoring::splitChannels(int index)
{
    if (index < 0 || index >= nbChannelsGroups()) {
        reportError(groupOutOfRange(index));
        return;
    }
    split(index);
}

void Monitoring::split(int index)
{
    ChannelsGroup* first = groups_[index];
    if (first->nbChannels() < 2)
        return;
    QVector<Channel*> channels = first->channels();
    first->setChannels({channels.first()});
    first->setName(first->builtName());
    ChannelsGroup* second = addGroup(channels.mid(1), index + 1);
    second->setLinked(first->linked());
    // The list has already grown here, so moving a later solo one place right is valid even for
    // the last strip.
    if (soloIndex_ == index)
        setNbSolos(2);  // the solo still covers both halves
    else if (soloIndex_ > index)
        activateSolo(soloIndex_ + 1);
    emit nbChannelsGroupsChanged(nbChannelsGroups());
}

void Monitoring::addLinkedGain(int gainAddition)
{
    for (ChannelsGroup* g : groups_) {
        if (!g->linked())
            continue;
        // Adding to each gain keeps the offsets between channels: with +10, gains of -100 and -40
        // are set to -90 and -30.
        for (Channel* c : g->channels())
            c->setGain(c->gain() + gainAddition);
    }
}

void Monitoring::soloGroups(int first, int last)
{
    for (int i = 0; i < nbChannelsGroups(); ++i) {
        bool soloed = i >= first && i <= last;
        for (Channel* c : groups_[i]->channels())
            c->setMute(!soloed);
    }
}

void Monitoring::activateSolo(int index)
{
    if (index == soloIndex_ || index < -1 || index >= nbChannelsGroups())
        return;
    if (index == -1) {
        // Every channel gets the mute it had before the solo; one without a
        // saved mute keeps its present one.
        for (ChannelsGroup* g : groups_)
            for (Channel* c : g->channels())
                if (!savedMutes_.isEmpty())
                    c->setMute(savedMutes_.takeFirst());
        savedMutes_.clear();
        soloIndex_ = -1;
        emit soloIndexChanged(-1);
        return;
    }
    // Saved only when a solo begins. Saving again on a move from strip to strip would store the
    // solo's own mutes.
    if (soloIndex_ == -1) {
        savedMutes_.clear();
        for (ChannelsGroup* g : groups_)
            for (Channel* c : g->channels())
                savedMutes_.append(c->mute());
    }
    ChannelsGroup* g = groups_[index];
    if (g->internal() && g->nbChannels() == 1) {
        // Half of a computer channel pair: the solo covers the whole pair,
        // from its left half.
        setNbSolos(2);
        // With channels 2 and 3 at positions 4 and 5, either index gives base 4 (4 - 0 or 5 - 1).
        int base = qMax(0, index - g->channels().first()->number() % 2);
        soloGroups(base, base + 1);
        soloIndex_ = base;
    } else {
        setNbSolos(1);
        soloGroups(index, index);
        soloIndex_ = index;
    }
    emit soloIndexChanged(soloIndex_);
}

void Monitoring::setNbSolos(uint nbSolos)
{
    if (nbSolos == nbSolos_)
        return;
    nbSolos_ = nbSolos;
    emit nbSolosChanged(nbSolos);
}

void Monitoring::reset()
{
    // split and merge change the count, so it is read anew on each round. After a split the next
    // round meets the second half, which is already single.
    for (int i = 0; i < nbChannelsGroups(); ++i) {
        ChannelsGroup* g = groups_[i];
        if (isPhysicalAnalog(g) && g->nbChannels() == 2)
            split(i);
        else if (!isPhysicalAnalog(g) && g->nbChannels() == 1)
            merge(i);
    }
    activateSolo(-1);
}
