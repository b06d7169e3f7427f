// One general-purpose input or output of a card.
#pragma once

#include <QObject>
#include <QString>

#include "poll_failures.h"

namespace Ostrel {
class ICard;
}

class Gpio : public QObject {
    Q_OBJECT
    Q_PROPERTY(IO io READ io CONSTANT)
    Q_PROPERTY(int index READ index CONSTANT)
    Q_PROPERTY(bool activated READ activated WRITE setActivated NOTIFY activatedChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY descriptionChanged)

public:
    enum IO { In = 0, Out = 1 };
    Q_ENUM(IO)

    // Reads the initial state; raises Error when that fails. failures: the
    // card's poll failure record (the object keeps its own when none).
    Gpio(Ostrel::ICard* api, IO io, int index, QObject* parent = nullptr, PollFailures* failures = nullptr);

    IO io() const { return io_; }
    int index() const { return index_; }
    bool activated() const { return activated_; }
    QString description() const { return description_; }

public slots:
    // An output is written to the card first; the model takes the state
    // even when that write fails (the next poll brings the real one back).
    void setActivated(bool activated);
    void setDescription(const QString& description);
    void apiPoll();

signals:
    void activatedChanged(bool activated);
    void descriptionChanged(const QString& description);
    void configChanged();

private:
    bool readState() const;

    Ostrel::ICard* api_;
    IO io_;
    int index_;
    bool activated_ = false;
    QString description_;
    PollFailures ownFailures_;
    PollFailures* failures_;
};
