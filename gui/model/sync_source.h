// One synchronisation source of a card's clock: present, locked, measured rate.
#pragma once

#include <QObject>
#include <QString>

class SyncSource : public QObject {
    Q_OBJECT
    Q_PROPERTY(Type type READ type CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(bool available READ available WRITE setAvailable NOTIFY availableChanged)
    Q_PROPERTY(bool locked READ locked WRITE setLocked NOTIFY lockedChanged)
    Q_PROPERTY(uint samplingRate READ samplingRate WRITE setSamplingRate NOTIFY samplingRateChanged)

public:
    // The same codes as the API's synchronisation sources 0 to 3.
    enum Type { Word_Clock = 0, AES_11 = 1, Digital_Input = 2, Internal = 3 };
    Q_ENUM(Type)

    explicit SyncSource(Type type, QObject* parent = nullptr);

    Type type() const { return type_; }
    // The enumerator's name with every "_" replaced by a space.
    QString name() const { return name_; }
    bool available() const { return available_; }
    bool locked() const { return locked_; }
    uint samplingRate() const { return samplingRate_; }

public slots:
    void setAvailable(bool available);
    void setLocked(bool locked);
    void setSamplingRate(uint hz);

signals:
    void availableChanged(bool available);
    void lockedChanged(bool locked);
    void samplingRateChanged(uint samplingRate);

private:
    Type type_;
    QString name_;
    bool available_ = false;
    bool locked_ = false;
    uint samplingRate_ = 0;
};
