/*
 * Collects samples up to a settable number, drops those that come once it is full, and saves the
 * ones held as text.
 */
#include "sonkra/audio_recording.h"

#include <QSaveFile>

#include <algorithm>

AudioRecording::AudioRecording(uint nbSamples, QObject* parent) : QObject(parent), samples_(nbSamples) {}

void AudioRecording::setNbSamples(uint nbSamples)
{
    samples_.resize(nbSamples);
    count_ = std::min(count_, nbSamples);
}

void AudioRecording::addSample(int sample)
{
    if (count_ < samples_.size())
        samples_[count_++] = sample;
}

bool AudioRecording::saveData(const QString& fileName) const
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text;
    for (uint i = 0; i < count_; ++i)
        text += QByteArray::number(samples_[i]) + '\n';
    // QSaveFile writes to a temporary file and commit puts it in place, so a failed write leaves
    // an existing file as it was.
    return file.write(text) == text.size() && file.commit();
}
