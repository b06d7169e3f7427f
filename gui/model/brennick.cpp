/*
 * Mirrors the ASIO driver settings between a QSettings store and the properties of this object. On
 * a re-read, each stored value that differs from its member is written back, taken over and
 * signalled; a setter goes the other way, from the new value to the store, the member and the
 * signal. The two channel ranges share setFirst and setLast, which convert between the last
 * channel of the model and the count in the store. The display lists come from the enumerator
 * names, so renaming an enumerator changes what is shown and, for buffer sizes, what is recognised
 * in the store.
 */
#include "brennick.h"

#include <QMetaEnum>
#include <QQmlEngine>

namespace {

const QString kOrganisation = QStringLiteral("ASIO");
const QString kApplication = QStringLiteral("ASIO Ostrel\\Ostrel 0");

// The names come in declaration order. The enumerations used here count up from 0 without gaps, so
// a position in the list is also the enumerator's value.
template <typename E>
QStringList enumeratorNames()
{
    const QMetaEnum e = QMetaEnum::fromType<E>();
    QStringList names;
    for (int i = 0; i < e.keyCount(); ++i)
        names.append(QString::fromLatin1(e.key(i)));
    return names;
}

}  // namespace

Brennick::Brennick(int nbChannelsIn, int nbChannelsOut, QObject* parent)
    : QObject(parent), settings_(kOrganisation, kApplication), nbChannelsIn_(nbChannelsIn), nbChannelsOut_(nbChannelsOut)
{
    // Keeps the QML engine from garbage-collecting this object, which it may do with a parentless
    // object returned to it by a method call.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

QStringList Brennick::bufferSizeList()
{
    // bufferSamples parses these entries as numbers, so they must remain bare digits.
    QStringList list;
    for (const QString& name : enumeratorNames<BufferSize>())
        list.append(name.mid(7));  // "Samples256" -> "256"
    return list;
}

QStringList Brennick::sampleSizeList()
{
    QStringList list;
    for (const QString& name : enumeratorNames<SampleSize>()) {
        QString size = name.mid(4);  // "Bits24i" -> "24i"
        if (size.endsWith(QLatin1Char('f')))
            size = size.left(size.size() - 1) + QStringLiteral(" float");
        else
            size.chop(1);
        // Inserting at position 2 relies on two-digit sizes: "Bits24i" has become "24" by now and
        // ends as "24 bits".
        list.append(size.insert(2, QStringLiteral(" bits")));
    }
    return list;
}

QStringList Brennick::ltcFrameRateList()
{
    QStringList list;
    // "Frames29_98" loses its first six letters, gets a comma for the underscore and ends as
    // "29,98 fps".
    for (const QString& name : enumeratorNames<LTCFrameRate>())
        list.append(name.mid(6).replace(QLatin1Char('_'), QLatin1Char(',')) + QStringLiteral(" fps"));
    return list;
}

uint Brennick::bufferSamples(int index)
{
    const QStringList sizes = bufferSizeList();
    // The bounds check also covers the -1 that readSettings gets for a stored size without an
    // enumerator.
    return index >= 0 && index < sizes.size() ? sizes[index].toUInt() : 0;
}

void Brennick::write(const char* key, const QVariant& value) { settings_.setValue(QLatin1String(key), value); }

void Brennick::readSettings()
{
    settings_.sync();  // takes what another program wrote since the last tick
    // One snapshot of the store before any write-back: the count written
    // with a changed first channel is not the stored count that follows it.
    const QString storedBuffer = settings_.value(QStringLiteral("BufferSize"), QStringLiteral("48")).toString();
    // A missing key reads as its default. Where that differs from the member's initial value, as
    // true does from false for the two switches, the first read writes the default into the store;
    // where it matches, as 1 does for the sample size, nothing is written.
    const int storedSampleSize = settings_.value(QStringLiteral("SampleSize"), 1).toInt();
    const int storedFrameRate = settings_.value(QStringLiteral("LTCFrameRate"), 0).toInt();
    const bool storedDirect = settings_.value(QStringLiteral("DirectControl"), true).toBool();
    const bool storedBoost = settings_.value(QStringLiteral("BoostPriority"), true).toBool();
    const int storedFirstIn = settings_.value(QLatin1String(in_.firstKey), 0).toInt();
    const int storedCountIn = settings_.value(QLatin1String(in_.countKey), 4).toInt();
    const int storedFirstOut = settings_.value(QLatin1String(out_.firstKey), 0).toInt();
    const int storedCountOut = settings_.value(QLatin1String(out_.countKey), 4).toInt();

    // The stored number of samples is looked up by name: "48" becomes "Samples48", found at index
    // 2, which is its enumerator value.
    const auto buffer = BufferSize(enumeratorNames<BufferSize>().indexOf(QStringLiteral("Samples") + storedBuffer));
    if (buffer != bufferSize_) {
        write("BufferSize", bufferSamples(buffer));
        bufferSize_ = buffer;
        emit bufferSizeChanged(buffer);
    }
    if (storedSampleSize != sampleSize_) {
        write("SampleSize", storedSampleSize);
        sampleSize_ = SampleSize(storedSampleSize);
        emit sampleSizeChanged(sampleSize_);
    }
    if (storedFrameRate != ltcFrameRate_) {
        write("LTCFrameRate", storedFrameRate);
        ltcFrameRate_ = LTCFrameRate(storedFrameRate);
        emit ltcFrameRateChanged(ltcFrameRate_);
    }
    if (storedDirect != directControl_) {
        write("DirectControl", storedDirect);
        directControl_ = storedDirect;
        emit directControlChanged(storedDirect);
    }
    if (storedBoost != boostPriority_) {
        write("BoostPriority", storedBoost);
        boostPriority_ = storedBoost;
        emit boostPriorityChanged(storedBoost);
    }
    readRange(in_, storedFirstIn, storedCountIn, &Brennick::firstAsioChannelInChanged,
              &Brennick::lastAsioChannelInChanged);
    readRange(out_, storedFirstOut, storedCountOut, &Brennick::firstAsioChannelOutChanged,
              &Brennick::lastAsioChannelOutChanged);
    settings_.sync();  // the write-backs reach the driver now
}

void Brennick::readRange(Range& range, int storedFirst, int storedCount, void (Brennick::*firstChanged)(int),
                         void (Brennick::*lastChanged)(int))
{
    // The first channel must be set before the last, which is computed from it. With a model range
    // of 0 to 0 and a stored first of 2 and count of 4, setFirst writes a passing count of 0 - 2 +
    // 1 = -1; then last becomes 2 - 1 + 4 = 5 and setLast writes 5 - 2 + 1 = 4 again.
    setFirst(range, storedFirst, firstChanged);
    setLast(range, range.first - 1 + storedCount, lastChanged);
}

void Brennick::setFirst(Range& range, int first, void (Brennick::*changed)(int))
{
    if (first == range.first)
        return;
    // The last channel stays put when the first one moves, so the count changes too and both keys
    // are written. The sync is left to the caller, which lets readSettings do one for all its
    // write-backs.
    write(range.firstKey, first);
    write(range.countKey, range.last - first + 1);
    range.first = first;
    emit(this->*changed)(first);
}

void Brennick::setLast(Range& range, int last, void (Brennick::*changed)(int))
{
    if (last == range.last)
        return;
    write(range.countKey, last - range.first + 1);
    range.last = last;
    emit(this->*changed)(last);
}

void Brennick::setBufferSize(BufferSize bufferSize)
{
    // The bounds name the lowest and highest enumerators, so an entry added at either end needs
    // its bound moved as well.
    if (bufferSize == bufferSize_ || bufferSize < Samples24 || bufferSize > Samples8192)
        return;
    // The store holds the number of samples and not the index: Samples256 has the value 6 and is
    // written as 256. Sample size and frame rate are stored as enumerator values instead.
    write("BufferSize", bufferSamples(bufferSize));
    settings_.sync();
    // The member changes before the signal goes out, so a slot that sets the same value again
    // stops at the equality check.
    bufferSize_ = bufferSize;
    emit bufferSizeChanged(bufferSize);
}

void Brennick::setSampleSize(SampleSize sampleSize)
{
    if (sampleSize == sampleSize_ || sampleSize < Bits16i || sampleSize > Bits32i)
        return;
    write("SampleSize", int(sampleSize));
    settings_.sync();
    sampleSize_ = sampleSize;
    emit sampleSizeChanged(sampleSize);
}

void Brennick::setLtcFrameRate(LTCFrameRate ltcFrameRate)
{
    if (ltcFrameRate == ltcFrameRate_ || ltcFrameRate < Frames24 || ltcFrameRate > Frames30)
        return;
    write("LTCFrameRate", int(ltcFrameRate));
    settings_.sync();
    ltcFrameRate_ = ltcFrameRate;
    emit ltcFrameRateChanged(ltcFrameRate);
}

void Brennick::setDirectControl(bool directControl)
{
    if (directControl == directControl_)
        return;
    write("DirectControl", directControl);
    settings_.sync();
    directControl_ = directControl;
    emit directControlChanged(directControl);
}

void Brennick::setBoostPriority(bool boostPriority)
{
    if (boostPriority == boostPriority_)
        return;
    write("BoostPriority", boostPriority);
    settings_.sync();
    boostPriority_ = boostPriority;
    emit boostPriorityChanged(boostPriority);
}

// Here the sync follows the signal, and it runs even when the channel has not changed.
void Brennick::setFirstAsioChannelIn(int first)
{
    setFirst(in_, first, &Brennick::firstAsioChannelInChanged);
    settings_.sync();
}

void Brennick::setLastAsioChannelIn(int last)
{
    setLast(in_, last, &Brennick::lastAsioChannelInChanged);
    settings_.sync();
}

void Brennick::setFirstAsioChannelOut(int first)
{
    setFirst(out_, first, &Brennick::firstAsioChannelOutChanged);
    settings_.sync();
}

void Brennick::setLastAsioChannelOut(int last)
{
    setLast(out_, last, &Brennick::lastAsioChannelOutChanged);
    settings_.sync();
}
