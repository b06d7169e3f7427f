// The ASIO driver's play and record error counters and when they were last
// reset, re-read from the settings store on every tick of the manager's
// settings timer (the driver increments the counters there).
//
// Store: QSettings of organisation "ASIO", application "ASIO Ostrel" (the
// registry key Software\ASIO\ASIO Ostrel on Windows).
#pragma once

#include <QObject>
#include <QSettings>
#include <QString>

class AudioErrors : public QObject {
    Q_OBJECT
    Q_PROPERTY(int playErrCnt READ playErrCnt WRITE setPlayErrCnt NOTIFY playErrCntChanged)
    Q_PROPERTY(int recErrCnt READ recErrCnt WRITE setRecErrCnt NOTIFY recErrCntChanged)
    Q_PROPERTY(QString resetDate READ resetDate NOTIFY resetDateChanged)
    Q_PROPERTY(QString resetTime READ resetTime NOTIFY resetTimeChanged)

public:
    // The texts of a reset that never happened (also the store's defaults).
    static const QString kNoResetDate;  // "////-//-//"
    static const QString kNoResetTime;  // "//://://"

    explicit AudioErrors(QObject* parent = nullptr);

    int playErrCnt() const { return playErrCnt_; }
    int recErrCnt() const { return recErrCnt_; }
    QString resetDate() const { return resetDate_; }
    QString resetTime() const { return resetTime_; }

public slots:
    // Writes zero counters and the local date and time (ISO 8601) to the
    // store; the properties follow at the next read.
    void reset();
    // Sets the four properties from the store; writes nothing.
    void readSettings();
    // The properties only (the store belongs to the driver).
    void setPlayErrCnt(int count);
    void setRecErrCnt(int count);
    void setResetDate(const QString& date);
    void setResetTime(const QString& time);

signals:
    void playErrCntChanged(int count);
    void recErrCntChanged(int count);
    void resetDateChanged(const QString& date);
    void resetTimeChanged(const QString& time);

private:
    QSettings settings_;
    int playErrCnt_ = 0;
    int recErrCnt_ = 0;
    QString resetDate_ = kNoResetDate;
    QString resetTime_ = kNoResetTime;
};
