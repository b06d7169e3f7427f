// The root of the GUI model: opens the card API, builds one card and one
// group per detected card, owns them, and drives the polling with three
// 100 ms timers.
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include "audio_errors.h"
#include "card.h"
#include "cards_group.h"

class QJSEngine;
class QQmlEngine;

class Halvorn : public QObject {
    Q_OBJECT
    Q_PROPERTY(int nbCards READ nbCards NOTIFY nbCardsChanged)
    Q_PROPERTY(int nbGroups READ nbGroups NOTIFY nbGroupsChanged)
    Q_PROPERTY(QStringList cardsList READ cardsList CONSTANT)
    Q_PROPERTY(AudioErrors* audioErrors READ audioErrors CONSTANT)

public:
    explicit Halvorn(QObject* parent = nullptr);
    ~Halvorn() override;

    // The process's manager, created on first use, owned by the program.
    static Halvorn& instance();
    // The instance as the declarative module's singleton "Halvorn" (the
    // engine never owns it).
    static QObject* qmlSingleton(QQmlEngine*, QJSEngine*);

    int nbCards() const { return nbCards_; }
    int nbGroups() const { return nbGroups_; }
    QStringList cardsList() const;
    AudioErrors* audioErrors() { return &audioErrors_; }

    // The card or group at an index; raise Error out of the published range.
    Card* cardAt(int index) const;
    CardsGroup* groupAt(int index) const;

    // The three timers (the API poll is paused while a firmware update runs).
    const QTimer& apiPollTimer() const { return apiPollTimer_; }
    const QTimer& wasapiPollTimer() const { return wasapiPollTimer_; }
    const QTimer& settingsTimer() const { return settingsTimer_; }

public slots:
    void releaseCards();
    void detectCards();
    // The card or group at an index; out of range reports the access error
    // and gives none.
    Card* card(int cardIndex);
    Card* card(const QString& serialNumber) const;
    CardsGroup* group(int groupIndex);
    // The audio endpoints of nbCards cards among all active endpoints of the
    // computer: list k holds card k's, capture 1-2, capture 3-4, render 1-2,
    // render 3-4. The caller owns them. Raises Error when the endpoints
    // cannot be listed.
    QVector<QVector<WasapiDevice*>> detectWasapiDevices(uint nbCards);
    void reset();
    // Starts the power-off command (a setting) detached and ends the event
    // loop with exit code 0; when the command cannot be started, reports
    // it and goes on.
    void shutdown();

signals:
    void nbCardsChanged(int nbCards);
    void nbGroupsChanged(int nbGroups);
    void configChanged();

private:
    void stopTimers();
    void startTimers();
    // Deletes the groups (with their cards) and any card no group took.
    void deleteCards();
    void publish(int nbCards, int nbGroups);
    void buildCard(Ostrel::ICard* api, int index, const QVector<WasapiDevice*>& endpoints);
    void firmwareUpdateStarted();
    void firmwareUpdateEnded();

    QList<Card*> cards_;
    QList<CardsGroup*> groups_;
    int nbCards_ = 0;
    int nbGroups_ = 0;
    // Firmware updates running: the API poll restarts when the last ends.
    int updatesRunning_ = 0;
    QTimer apiPollTimer_, wasapiPollTimer_, settingsTimer_;
    AudioErrors audioErrors_;
};
