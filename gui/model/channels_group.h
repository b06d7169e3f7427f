// One strip of the monitoring view: a mono channel or a pair set together.
// The group does not own its channels.
#pragma once

#include <QObject>
#include <QString>
#include <QVector>

#include "channel.h"

class ChannelsGroup : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVector<Channel*> channels READ channels WRITE setChannels NOTIFY channelsChanged)
    Q_PROPERTY(int nbChannels READ nbChannels NOTIFY nbChannelsChanged)
    Q_PROPERTY(Channel::IO io READ io CONSTANT)
    Q_PROPERTY(Channel::Type type READ type CONSTANT)
    Q_PROPERTY(bool internal READ internal CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool linked READ linked WRITE setLinked NOTIFY linkedChanged)

public:
    // channels: at least one; the group's kind comes from the first.
    explicit ChannelsGroup(const QVector<Channel*>& channels, QObject* parent = nullptr);

    QVector<Channel*> channels() const { return channels_; }
    int nbChannels() const { return int(channels_.size()); }
    Channel::IO io() const { return io_; }
    Channel::Type type() const { return type_; }
    bool internal() const { return internal_; }
    QString name() const { return name_; }
    bool linked() const { return linked_; }

    // Raises Error out of range.
    Channel* channelAt(int index) const;
    // "ANA 1", "ANA 1-2" from the first channel's type name and the
    // channels' numbers; the bare type name for more than two.
    QString builtName() const;

public slots:
    // Out of range shows the error and gives none.
    Channel* channel(int index);
    // The channels after the first take the first one's settings.
    void setChannels(const QVector<Channel*>& channels);
    // An empty name is refused with a warning; the views get the old name
    // back.
    void setName(const QString& name);
    void setLinked(bool linked);

signals:
    void channelsChanged(const QVector<Channel*>& channels);
    void nbChannelsChanged(int nbChannels);
    void nameChanged(const QString& name);
    void linkedChanged(bool linked);
    void configChanged();

private:
    void watchTypeNames();
    void follow(Channel* c);
    void rename();

    QVector<Channel*> channels_;
    Channel::IO io_;
    Channel::Type type_;
    bool internal_;
    QString name_;
    bool linked_ = false;
    QVector<QMetaObject::Connection> renames_;
};
