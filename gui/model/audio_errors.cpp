/*
 * Mirrors four values of a settings store in properties. Data flows one way at a time: reset()
 * writes only to the store, and readSettings() brings the store's values back through the setters.
 * Each setter returns early on an equal value, so repeated reads emit signals only for what
 * changed.
 */
#include "audio_errors.h"

#include <QDate>
#include <QQmlEngine>
#include <QTime>

const QString AudioErrors::kNoResetDate = QStringLiteral("////-//-//");
const QString AudioErrors::kNoResetTime = QStringLiteral("//://://");

AudioErrors::AudioErrors(QObject* parent)
    : QObject(parent), settings_(QStringLiteral("ASIO"), QStringLiteral("ASIO Ostrel"))
{
    // QML may garbage collect a parentless object that it receives from a method call; explicit
    // C++ ownership rules that out.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

void AudioErrors::reset()
{
    settings_.setValue(QStringLiteral("ResetDate"), QDate::currentDate().toString(Qt::ISODate));
    settings_.setValue(QStringLiteral("ResetTime"), QTime::currentTime().toString(Qt::ISODate));
    settings_.setValue(QStringLiteral("PlayErrors"), 0);
    settings_.setValue(QStringLiteral("RecordErrors"), 0);
    // Writes the values out now instead of at QSettings' own later sync, so that another process
    // can see them.
    settings_.sync();
}

void AudioErrors::readSettings()
{
    settings_.sync();  // takes what the driver wrote since the last tick
    setResetDate(settings_.value(QStringLiteral("ResetDate"), kNoResetDate).toString());
    setResetTime(settings_.value(QStringLiteral("ResetTime"), kNoResetTime).toString());
    // toInt() gives 0 for text that is not a number, so an unreadable counter shows as 0.
    setPlayErrCnt(settings_.value(QStringLiteral("PlayErrors"), 0).toInt());
    setRecErrCnt(settings_.value(QStringLiteral("RecordErrors"), 0).toInt());
}

void AudioErrors::setPlayErrCnt(int count)
{
    if (count == playErrCnt_)
        return;
    playErrCnt_ = count;
    emit playErrCntChanged(count);
}

void AudioErrors::setRecErrCnt(int count)
{
    if (count == recErrCnt_)
        return;
    recErrCnt_ = count;
    emit recErrCntChanged(count);
}

void AudioErrors::setResetDate(const QString& date)
{
    if (date == resetDate_)
        return;
    resetDate_ = date;
    emit resetDateChanged(date);
}

void AudioErrors::setResetTime(const QString& time)
{
    if (time == resetTime_)
        return;
    resetTime_ = time;
    emit resetTimeChanged(time);
}
