/*
 * Keeps the state of one clock source; a setter ignores an equal value and otherwise stores before
 * it emits, so slots already read the new state.
 */
#include "sync_source.h"

#include <QMetaEnum>

// The enumerator's own text becomes the name: type 2, Digital_Input, gives "Digital Input".
SyncSource::SyncSource(Type type, QObject* parent)
    : QObject(parent),
      type_(type),
      name_(QString::fromLatin1(QMetaEnum::fromType<Type>().valueToKey(type)).replace(QLatin1Char('_'), QLatin1Char(' ')))
{
}

void SyncSource::setAvailable(bool available)
{
    if (available == available_)
        return;
    available_ = available;
    emit availableChanged(available);
}

void SyncSource::setLocked(bool locked)
{
    if (locked == locked_)
        return;
    locked_ = locked;
    emit lockedChanged(locked);
}

void SyncSource::setSamplingRate(uint hz)
{
    if (hz == samplingRate_)
        return;
    samplingRate_ = hz;
    emit samplingRateChanged(hz);
}
