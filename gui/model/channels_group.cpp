/*
 * Keeps the channels of one strip together with its name and linked flag. Replacing the channels
 * makes the later ones copy the first one's settings through their own setters, so the copies
 * reach the card. The group listens to its channels' type names and rebuilds its own name from
 * them while it has at most two channels. Its change signals all feed configChanged.
 */
#include "channels_group.h"

#include <QQmlEngine>

#include "error.h"
#include "report_error.h"

ChannelsGroup::ChannelsGroup(const QVector<Channel*>& channels, QObject* parent)
    : QObject(parent),
      io_(channels.first()->io()),
      type_(channels.first()->type()),
      internal_(channels.first()->internal())
{
    connect(this, &ChannelsGroup::channelsChanged, this, &ChannelsGroup::configChanged);
    connect(this, &ChannelsGroup::nbChannelsChanged, this, &ChannelsGroup::configChanged);
    connect(this, &ChannelsGroup::nameChanged, this, &ChannelsGroup::configChanged);
    connect(this, &ChannelsGroup::linkedChanged, this, &ChannelsGroup::configChanged);
    // Made as the card has them: the channels of a pair found on the card
    // keep their own settings until the user joins them.
    channels_ = channels;
    watchTypeNames();
    name_ = builtName();
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

// Channel numbers count from zero and are shown from one: numbers 2 and 3 of type AES give "AES
// 3-4".
QString ChannelsGroup::builtName() const
{
    QString typeName = channels_.first()->typeName();
    if (channels_.size() == 1)
        return QStringLiteral("%1 %2").arg(typeName).arg(channels_[0]->number() + 1);
    if (channels_.size() == 2)
        return QStringLiteral("%1 %2-%3").arg(typeName).arg(channels_[0]->number() + 1).arg(channels_[1]->number() + 1);
    return typeName;
}

Channel* ChannelsGroup::channelAt(int index) const
{
    if (index < 0 || index >= nbChannels())
        throw Error(Severity::Error, QStringLiteral("Channel %1 access").arg(index + 1), Kind::OutOfRange);
    return channels_[index];
}

Channel* ChannelsGroup::channel(int index)
{
    try {
        return channelAt(index);
    } catch (const Error& e) {
        reportError(e);
        return nullptr;
    }
}

void ChannelsGroup::setChannels(const QVector<Channel*>& channels)
{
    // Refusing an empty list keeps channels_ from ever becoming empty, which builtName and follow
    // rely on when they call first().
    if (channels == channels_ || channels.isEmpty())
        return;
    bool sizeChanged = channels.size() != channels_.size();
    channels_ = channels;
    if (sizeChanged)
        emit nbChannelsChanged(nbChannels());
    watchTypeNames();
    for (int i = 1; i < channels_.size(); ++i)
        follow(channels_[i]);
    // Emitted last, when the followers already hold the first channel's settings.
    emit channelsChanged(channels_);
}

void ChannelsGroup::watchTypeNames()
{
    // Dropping the old connections first stops channels that have left from renaming the group,
    // and keeps those that stay from being connected twice.
    for (const QMetaObject::Connection& c : renames_)
        disconnect(c);
    renames_.clear();
    for (Channel* c : channels_)
        renames_.append(connect(c, &Channel::typeNameChanged, this, &ChannelsGroup::rename));
}

void ChannelsGroup::follow(Channel* c)
{
    const Channel* first = channels_.first();
    c->setMute(first->mute());
    c->setGain(first->gain());
    c->setMicGain(first->micGain());
    c->setAnalogGain(first->analogGain());
    // Microphone before phantom: setPhantom does nothing while the channel's microphone is off, so
    // the reverse order would lose the phantom setting.
    c->setMic(first->mic());
    c->setPhantom(first->phantom());
}

void ChannelsGroup::rename()
{
    // For one or two channels the built name replaces whatever name is set, including one given by
    // the user; larger groups keep theirs.
    if (channels_.size() <= 2)
        setName(builtName());
}

void ChannelsGroup::setName(const QString& name)
{
    if (name == name_)
        return;
    if (name.isEmpty()) {
        emit nameChanged(name_);  // an editing view shows the name again
        reportError(Error(Severity::Warning, QStringLiteral("Name is invalid."), Kind::InvalidArgument));
        return;
    }
    name_ = name;
    emit nameChanged(name);
}

void ChannelsGroup::setLinked(bool linked)
{
    if (linked == linked_)
        return;
    linked_ = linked;
    emit linkedChanged(linked);
}
