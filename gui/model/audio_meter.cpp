/*
 * Turns a channel's indicator record into the level and clipping state of a meter. The type and
 * the gain point choose which readings show() takes from the record, so a change of either affects
 * the level from the next record on. Setters emit only on a real change.
 */
#include "audio_meter.h"

#include <QMetaEnum>

#include <climits>
#include <cmath>

#include "quillane/records.h"

namespace {

// Tenths of a decibel, truncated toward zero. Silence reads as minus
// infinity decibels, which no integer holds: it shows the meter's floor.
int tenths(float dB, int floor)
{
    // For example, -6.27 dB becomes -62.7 and then -62.
    double t = std::trunc(double(dB) * 10.0);
    // NaN fails every comparison, so it needs its own test; converting it or minus infinity to int
    // would be undefined.
    if (std::isnan(t) || t < double(INT_MIN))
        return floor;
    // Plus infinity ends here too.
    if (t > double(INT_MAX))
        return INT_MAX;
    return int(t);
}

}  // namespace

AudioMeter::AudioMeter(QObject* parent) : QObject(parent)
{
    // Signal to signal: a change of either setting also emits configChanged, so the setters need
    // not.
    connect(this, &AudioMeter::typeChanged, this, &AudioMeter::configChanged);
    connect(this, &AudioMeter::isPostGainChanged, this, &AudioMeter::configChanged);
}

QStringList AudioMeter::typeList() const
{
    QStringList names;
    QMetaEnum e = QMetaEnum::fromType<Type>();
    // Names follow the enumeration's declaration order; Peak_Programme_Meter becomes "Peak
    // Programme Meter".
    for (int i = 0; i < e.keyCount(); ++i)
        names.append(QString::fromLatin1(e.key(i)).replace(QLatin1Char('_'), QLatin1Char(' ')));
    return names;
}

void AudioMeter::show(const Ostrel::card_channel_indicators_& record)
{
    float vu = isPostGain_ ? record.postVu : record.preVu;
    float peak = isPostGain_ ? record.postPeak : record.prePeak;
    bool clip = isPostGain_ ? record.postClip : record.preClip;
    // The clip flag depends on the gain point alone, whereas the level depends on the meter type
    // as well.
    setLevel(tenths(type_ == VU_Meter ? vu : peak, minLevel()));
    setIsClipping(clip);
}

void AudioMeter::reset()
{
    // Restores the settings only; level and clipping keep their values until the next show().
    setType(Peak_Programme_Meter);
    setIsPostGain(true);
}

void AudioMeter::setType(AudioMeter::Type type)
{
    if (type == type_)
        return;
    type_ = type;
    emit typeChanged(type);
}

void AudioMeter::setIsPostGain(bool isPostGain)
{
    if (isPostGain == isPostGain_)
        return;
    isPostGain_ = isPostGain;
    emit isPostGainChanged(isPostGain);
}

void AudioMeter::setLevel(int level)
{
    if (level == level_)
        return;
    level_ = level;
    emit levelChanged(level);
}

void AudioMeter::setIsClipping(bool isClipping)
{
    if (isClipping == isClipping_)
        return;
    isClipping_ = isClipping;
    emit isClippingChanged(isClipping);
}
