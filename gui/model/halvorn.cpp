/*
 * Detects the cards, keeps their model objects and starts or stops their polling. detectCards()
 * clears what was there, reopens the API, builds a card and then its group for each detected
 * device, publishes the counts and starts the timers last. The published counts are kept apart
 * from the lists, and access by index checks the counts, so cards left by a failed detection
 * cannot be reached that way. Firmware updates pause the API poll through a counter that the
 * cards' signals drive.
 */
#include "halvorn.h"

#include <QCoreApplication>
#include <QProcess>
#include <QQmlEngine>

#include <new>

#include "app_settings.h"
#include "objbase.h"
#include "quillane/quillane.h"
#include "report_error.h"

Halvorn::Halvorn(QObject* parent) : QObject(parent)
{
    // Sets the intervals without starting anything; the timers first run after a successful
    // detection.
    for (QTimer* t : {&apiPollTimer_, &wasapiPollTimer_, &settingsTimer_})
        t->setInterval(100);
    connect(&settingsTimer_, &QTimer::timeout, &audioErrors_, &AudioErrors::readSettings);
    connect(this, &Halvorn::nbCardsChanged, this, &Halvorn::configChanged);
    connect(this, &Halvorn::nbGroupsChanged, this, &Halvorn::configChanged);
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

Halvorn::~Halvorn()
{
    stopTimers();
    // Keeps this object from signalling its listeners while its cards are being deleted.
    const QSignalBlocker quiet(this);
    // The cards and groups were built with pointers obtained from the API, so they go before it is
    // closed.
    deleteCards();
    Ostrel::apiClose();
}

Halvorn& Halvorn::instance()
{
    static Halvorn manager;
    return manager;
}

QObject* Halvorn::qmlSingleton(QQmlEngine*, QJSEngine*)
{
    Halvorn* manager = &instance();
    QQmlEngine::setObjectOwnership(manager, QQmlEngine::CppOwnership);
    return manager;
}

QStringList Halvorn::cardsList() const
{
    QStringList names;
    for (Card* c : cards_)
        names.append(c->name());
    return names;
}

Card* Halvorn::cardAt(int index) const
{
    // Checks the published count, not the list size. With 2 cards published, index 2 raises "Card
    // 3 access", since titles count from 1.
    if (index < 0 || index >= nbCards_)
        throw Error(Severity::Error, QStringLiteral("Card %1 access").arg(index + 1), Kind::OutOfRange);
    return cards_[index];
}

CardsGroup* Halvorn::groupAt(int index) const
{
    if (index < 0 || index >= nbGroups_)
        throw Error(Severity::Error, QStringLiteral("Group %1 access").arg(index + 1), Kind::OutOfRange);
    return groups_[index];
}

Card* Halvorn::card(int cardIndex)
{
    try {
        return cardAt(cardIndex);
    } catch (const Error& e) {
        reportError(e);
        return nullptr;
    }
}

Card* Halvorn::card(const QString& serialNumber) const
{
    // Searches the list itself, so it also finds a card that is built but not published. The first
    // match wins, and an unknown serial number gives null.
    for (Card* c : cards_)
        if (c->serialNumber() == serialNumber)
            return c;
    return nullptr;
}

CardsGroup* Halvorn::group(int groupIndex)
{
    try {
        return groupAt(groupIndex);
    } catch (const Error& e) {
        reportError(e);
        return nullptr;
    }
}

void Halvorn::stopTimers()
{
    for (QTimer* t : {&apiPollTimer_, &wasapiPollTimer_, &settingsTimer_})
        t->stop();
}

void Halvorn::startTimers()
{
    for (QTimer* t : {&apiPollTimer_, &wasapiPollTimer_, &settingsTimer_})
        t->start();
}

void Halvorn::deleteCards()
{
    // This pass needs valid pointers, so it comes before the groups are deleted: they take their
    // cards with them, and parent() could no longer be called on those.
    for (Card* c : cards_)
        if (c->parent() == this)
            delete c;  // built, but its group failed
    qDeleteAll(groups_);
    groups_.clear();
    cards_.clear();
    // Deleted cards can no longer signal the end of an update, so the count starts over.
    updatesRunning_ = 0;
}

void Halvorn::publish(int nbCards, int nbGroups)
{
    // The groups are published first, so a listener of nbCardsChanged already reaches the matching
    // groups through groupAt(). Both signals go out even when the counts are unchanged.
    nbGroups_ = nbGroups;
    emit nbGroupsChanged(nbGroups);
    nbCards_ = nbCards;
    emit nbCardsChanged(nbCards);
}

void Halvorn::releaseCards()
{
    stopTimers();
    deleteCards();
    publish(0, 0);
    Ostrel::apiClose();
}

void Halvorn::buildCard(Ostrel::ICard* api, int index, const QVector<WasapiDevice*>& endpoints)
{
    Card* card = nullptr;
    try {
        card = new Card(api, endpoints, this);
    } catch (const std::bad_alloc&) {
        // Turned into an Error so that the one handler in detectCards() also covers a failed
        // allocation.
        throw Error(Severity::Fatal, QStringLiteral("Card %1 detection").arg(index + 1), Kind::AllocationFailure);
    }
    // Listed before the group is built, so deleteCards() still finds the card if the group's
    // constructor throws.
    cards_.append(card);
    connect(card, &Card::configChanged, this, &Halvorn::configChanged);
    connect(&apiPollTimer_, &QTimer::timeout, card, &Card::apiPoll);
    connect(&wasapiPollTimer_, &QTimer::timeout, card, &Card::wasapiPoll);
    connect(card, &Card::firmwareUpdateStarted, this, &Halvorn::firmwareUpdateStarted);
    connect(card, &Card::firmwareUpdateCompleted, this, &Halvorn::firmwareUpdateEnded);
    connect(card, &Card::firmwareUpdateFailed, this, &Halvorn::firmwareUpdateEnded);

    CardsGroup* group = nullptr;
    try {
        group = new CardsGroup(api, index, {card}, this);
    } catch (const std::bad_alloc&) {
        throw Error(Severity::Fatal, QStringLiteral("Group %1 detection").arg(index + 1), Kind::AllocationFailure);
    }
    groups_.append(group);
    connect(group, &CardsGroup::configChanged, this, &Halvorn::configChanged);
    // Connected after the card's own poll. Qt calls slots in connection order, so on each tick a
    // card is polled before its group.
    connect(&apiPollTimer_, &QTimer::timeout, group, &CardsGroup::apiPoll);
    connect(&settingsTimer_, &QTimer::timeout, group->brennick(), &Brennick::readSettings);
}

void Halvorn::detectCards()
{
    // The same teardown as releaseCards(), so a repeated detection leaves no old card holding a
    // pointer into the closed API.
    stopTimers();
    deleteCards();
    publish(0, 0);
    Ostrel::apiClose();
    Ostrel::ISystem& system = Ostrel::apiOpen();
    size_t n = system.getAmount();
    // The endpoint controls are used from this thread only, which must be
    // in a COM apartment, as Qt's Windows platform puts its GUI thread.
    (void)CoInitialize(nullptr);
    QVector<QVector<WasapiDevice*>> endpoints;
    // Declared outside the try block so that the handler knows which card failed. If the second of
    // 3 cards throws, built is 1 and the endpoint list at index 2 is deleted there. If listing the
    // endpoints throws, the outer list is still empty and nothing is deleted.
    size_t built = 0;
    try {
        endpoints = detectWasapiDevices(uint(n));
        for (; built < n; ++built)
            buildCard(&system[built], int(built), endpoints[int(built)]);
    } catch (const Error& e) {
        // What was built stays listed but unpublished, the timers stopped:
        // the views show no card. Endpoints no card took go now (a card
        // whose construction failed took and deleted its own).
        for (size_t i = built + 1; i < size_t(endpoints.size()); ++i)
            qDeleteAll(endpoints[int(i)]);
        reportError(e);
        return;
    }
    publish(int(cards_.size()), int(groups_.size()));
    startTimers();
}

void Halvorn::firmwareUpdateStarted()
{
    ++updatesRunning_;
    // The endpoint and settings timers keep running during an update.
    apiPollTimer_.stop();
}

void Halvorn::firmwareUpdateEnded()
{
    // Two cards may update at once: polling waits for the last of them.
    if (updatesRunning_ > 0 && --updatesRunning_ > 0)
        return;
    // With two updates running, the first end takes the count from 2 to 1 and returns above; the
    // second takes it to 0 and gets here.
    apiPollTimer_.start();
}

void Halvorn::reset()
{
    for (Card* c : cards_)
        c->reset();
}

void Halvorn::shutdown()
{
    QStringList command = QProcess::splitCommand(AppSettings::powerOffCommand());
    // The empty check comes first because takeFirst() needs an element. startDetached() takes the
    // list by reference, so it sees the arguments left after the program name was removed: "prog
    // -a -b" starts prog with -a and -b.
    if (command.isEmpty() || !QProcess::startDetached(command.takeFirst(), command)) {
        reportError(Error(Severity::Error, QStringLiteral("Shutting down the computer"),
                          QStringLiteral("The power-off command could not be started.")));
        return;
    }
    QCoreApplication::exit(0);
}
