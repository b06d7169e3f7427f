/*
 * Ties a list of cards to one clock and keeps track of which card is master. The constructor
 * derives the names, builds the clock, counts the first card's internal channels for the ASIO
 * settings, and reparents the cards last. Lookups by position go through cardAt, whose error the
 * slots report instead of passing on. A master change is stored first and signalled afterwards,
 * and those signals are forwarded to configChanged.
 */
#include "cards_group.h"

#include <new>

#include "report_error.h"

CardsGroup::CardsGroup(Ostrel::ICard* api, int index, const QList<Card*>& cards, QObject* parent)
    : QObject(parent), index_(index), cards_(cards)
{
    for (Card* c : cards_)
        cardsList_.append(c->name());
    // Joined before the API check because the errors below carry name_. Cards A and B give "A /
    // B"; an empty list gives an empty name and no master.
    name_ = cardsList_.join(QStringLiteral(" / "));
    master_ = cards_.isEmpty() ? nullptr : cards_.first();
    if (!api)
        throw Error(Severity::Fatal, name_, QStringLiteral("Ostrel API was not accessed successfully."));
    try {
        // Only an allocation failure is translated here; an Error raised by the Clock constructor
        // passes straight on to the group's creator.
        clock_ = new Clock(api, this, master_ ? master_->pollFailures() : nullptr);
    } catch (const std::bad_alloc&) {
        throw Error(Severity::Fatal, name_ + QStringLiteral(" clock"), Kind::AllocationFailure);
    }
    try {
        // The ASIO channel counts are those of the first card's internal
        // (host-stream) mixer channels.
        int in = 0, out = 0;
        if (Mixer* m = cards_.isEmpty() ? nullptr : cards_.first()->mixer()) {
            for (int i = 0; i < m->nbChannelsIn(); ++i)
                in += m->channelInAt(i)->internal() ? 1 : 0;
            for (int j = 0; j < m->nbChannelsOut(); ++j)
                out += m->channelOutAt(j)->internal() ? 1 : 0;
        }
        brennick_ = new Brennick(in, out, this);
    } catch (const std::bad_alloc&) {
        throw Error(Severity::Fatal, QStringLiteral("Asio Settings"), Kind::AllocationFailure);
    }
    // Taken over only once the group stands: a group that failed to build
    // leaves its cards to their creator.
    for (Card* c : cards_)
        c->setParent(this);
    connect(clock_, &Clock::configChanged, this, &CardsGroup::configChanged);
    connect(this, &CardsGroup::nbCardsChanged, this, &CardsGroup::configChanged);
    connect(this, &CardsGroup::masterCardChanged, this, &CardsGroup::configChanged);
    // A master change emits both masterCardChanged and slavesListChanged, so configChanged fires
    // twice for it.
    connect(this, &CardsGroup::slavesListChanged, this, &CardsGroup::configChanged);
}

QStringList CardsGroup::slavesList() const
{
    QStringList slaves = cardsList_;
    // Removes a single match: cards named A, A and B leave A and B.
    if (master_)
        slaves.removeOne(master_->name());
    return slaves;
}

Card* CardsGroup::cardAt(int index) const
{
    // The message counts from one: index 2 in a group of two reads "Card 3 access".
    if (index < 0 || index >= cards_.size())
        throw Error(Severity::Error, QStringLiteral("Card %1 access").arg(index + 1), Kind::OutOfRange);
    return cards_[index];
}

Card* CardsGroup::card(int cardIndex)
{
    try {
        return cardAt(cardIndex);
    } catch (const Error& e) {
        reportError(e);
        return nullptr;
    }
}

Card* CardsGroup::card(const QString& serialNumber) const
{
    for (Card* c : cards_)
        if (c->serialNumber() == serialNumber)
            return c;
    return nullptr;
}

void CardsGroup::writeMasterCard(Card* card)
{
    int position = int(cards_.indexOf(card));
    if (position >= 0)
        setMasterCard(position);
}

void CardsGroup::setMasterCard(int cardIndex)
{
    Card* chosen = nullptr;
    try {
        chosen = cardAt(cardIndex);
    } catch (const Error& e) {
        reportError(e);
        return;
    }
    if (chosen == master_)
        return;
    // Stored before the signals, so slots that ask for masterCard or slavesList already see the
    // new master.
    master_ = chosen;
    emit masterCardChanged(chosen);
    emit slavesListChanged(slavesList());
}

void CardsGroup::apiPoll() { clock_->apiPoll(); }
