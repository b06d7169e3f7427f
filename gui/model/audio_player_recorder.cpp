/*
 * Sorts a card's endpoints into players and recorders, gives each player its own sine generator,
 * and then starts, stops, resizes or saves them as one group. Recordings and their recorders sit
 * in two parallel lists, so one index gives both a recording and the lock that guards it. The play
 * and record flags hold the group's state, so a repeated request returns before it reaches an
 * endpoint.
 */
#include "audio_player_recorder.h"

#include <QDir>

#include <mutex>

#include "report_error.h"
#include "sonkra/audio_recording.h"
#include "sonkra/sine_wave_generator.h"
#include "wasapi_device_player.h"
#include "wasapi_device_recorder.h"

AudioPlayerRecorder::AudioPlayerRecorder(const QVector<WasapiDevice*>& endpoints, QObject* parent) : QObject(parent)
{
    // An endpoint must match in both class and data flow; one that fits neither pair is left out.
    for (WasapiDevice* d : endpoints) {
        if (auto* p = qobject_cast<WasapiDevicePlayer*>(d); p && d->dataFlow() == eRender) {
            players_.append(p);
        } else if (auto* r = qobject_cast<WasapiDeviceRecorder*>(d); r && d->dataFlow() == eCapture) {
            recorders_.append(r);
            for (AudioRecording* rec : r->recordings()) {
                recordings_.append(rec);
                owners_.append(r);
            }
        }
    }
    for (WasapiDevicePlayer* p : players_) {
        generators_.push_back(std::make_unique<SineWaveGenerator>(48000.0f, 24, nullptr));
        // The vector may move its smart pointers as it grows, but the generators stay in place on
        // the heap, so this raw pointer remains valid.
        p->setAudioGenerator(generators_.back().get());
    }
}

AudioPlayerRecorder::~AudioPlayerRecorder()
{
    // The destructor still calls into the endpoints, so they must outlive this object.
    setPlay(false);
    setRecord(false);
    // The generators go with this object; no player keeps a pointer to one.
    for (WasapiDevicePlayer* p : players_)
        p->setAudioGenerator(nullptr);
}

void AudioPlayerRecorder::setPlay(bool play)
{
    if (play == play_)
        return;
    for (WasapiDevicePlayer* p : players_)
        play ? p->start() : p->stop();
    play_ = play;
    emit playChanged(play);
}

void AudioPlayerRecorder::setRecord(bool record)
{
    if (record == record_)
        return;
    for (WasapiDeviceRecorder* r : recorders_)
        record ? r->start() : r->stop();
    record_ = record;
    emit recordChanged(record);
}

void AudioPlayerRecorder::setNbRecSamples(uint nbRecSamples)
{
    if (nbRecSamples == nbRecSamples_)
        return;
    for (int i = 0; i < recordings_.size(); ++i) {
        std::lock_guard<std::mutex> guard(owners_[i]->recordingsLock());
        recordings_[i]->setNbSamples(nbRecSamples);
    }
    nbRecSamples_ = nbRecSamples;
}

void AudioPlayerRecorder::saveSamples()
{
    for (int i = 0; i < recordings_.size(); ++i) {
        const QString name = QStringLiteral("Recording %1.txt").arg(i + 1);
        bool saved;
        {
            // The lock is held for one file at a time and is released before a failure is
            // reported.
            std::lock_guard<std::mutex> guard(owners_[i]->recordingsLock());
            saved = recordings_[i]->saveData(name);
        }
        if (!saved) {
            reportError(Error(Severity::Error, QStringLiteral("Recording %1").arg(i + 1),
                              QStringLiteral("%1 could not be written in %2.")
                                  .arg(name, QDir::toNativeSeparators(QDir::currentPath()))));
            return;
        }
    }
}
