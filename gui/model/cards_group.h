// The cards that share one clock: the master card, the group's clock.
// The group owns its cards and its clock.
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

#include "brennick.h"
#include "card.h"
#include "clock.h"

namespace Ostrel {
class ICard;
}

class CardsGroup : public QObject {
    Q_OBJECT
    Q_PROPERTY(int index READ index CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(int nbCards READ nbCards NOTIFY nbCardsChanged)
    Q_PROPERTY(Card* masterCard READ masterCard WRITE writeMasterCard NOTIFY masterCardChanged)
    Q_PROPERTY(QStringList cardsList READ cardsList CONSTANT)
    Q_PROPERTY(QStringList slavesList READ slavesList NOTIFY slavesListChanged)
    Q_PROPERTY(Clock* clock READ clock CONSTANT)
    Q_PROPERTY(Brennick* brennick READ brennick CONSTANT)

public:
    // api: the API card object of the first card. Takes the cards over;
    // raises Error when the clock cannot be read.
    CardsGroup(Ostrel::ICard* api, int index, const QList<Card*>& cards, QObject* parent = nullptr);

    int index() const { return index_; }
    QString name() const { return name_; }
    int nbCards() const { return int(cards_.size()); }
    Card* masterCard() const { return master_; }
    QStringList cardsList() const { return cardsList_; }
    // cardsList without the master's name.
    QStringList slavesList() const;
    Clock* clock() const { return clock_; }
    // The ASIO settings, the same store for every group.
    Brennick* brennick() const { return brennick_; }

    // The card at a position; raises Error out of range.
    Card* cardAt(int index) const;
    // The masterCard property's write: a card that is not in the group is
    // ignored.
    void writeMasterCard(Card* card);

public slots:
    // The card at a position; out of range reports the access error and
    // gives none.
    Card* card(int cardIndex);
    Card* card(const QString& serialNumber) const;
    int masterCardIndex() const { return int(cards_.indexOf(master_)); }
    // Out of range reports the access error and changes nothing.
    void setMasterCard(int cardIndex);
    void apiPoll();

signals:
    void nbCardsChanged(int nbCards);
    void masterCardChanged(Card* card);
    void slavesListChanged(const QStringList& slaves);
    void configChanged();

private:
    int index_;
    QList<Card*> cards_;
    QString name_;
    QStringList cardsList_;
    Card* master_ = nullptr;
    Clock* clock_ = nullptr;
    Brennick* brennick_ = nullptr;
};
