// The test player and recorder of one card: a sine out of every render
// endpoint at once, and every capture endpoint recorded, one recording per
// channel, saved as "Recording %1.txt" files numbered across recorders in
// the process's current directory.
//
// It owns the sine generators it makes for its players and deletes them
// after stopping the players (the players only use them). Recordings are
// resized and saved under their recorder's lock, so a running capture
// never races with them.
#pragma once

#include <QList>
#include <QObject>
#include <QVector>

#include <memory>
#include <vector>

class AudioRecording;
class SineWaveGenerator;
class WasapiDevice;
class WasapiDevicePlayer;
class WasapiDeviceRecorder;

class AudioPlayerRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool play READ play WRITE setPlay NOTIFY playChanged)
    Q_PROPERTY(bool record READ record WRITE setRecord NOTIFY recordChanged)
    Q_PROPERTY(int nbDevicePlayers READ nbDevicePlayers CONSTANT)
    Q_PROPERTY(int nbDeviceRecorders READ nbDeviceRecorders CONSTANT)

public:
    explicit AudioPlayerRecorder(const QVector<WasapiDevice*>& endpoints = {}, QObject* parent = nullptr);
    ~AudioPlayerRecorder() override;

    bool play() const { return play_; }
    bool record() const { return record_; }
    int nbDevicePlayers() const { return int(players_.size()); }
    int nbDeviceRecorders() const { return int(recorders_.size()); }
    uint nbRecSamples() const { return nbRecSamples_; }
    const QList<WasapiDevicePlayer*>& players() const { return players_; }
    const QList<WasapiDeviceRecorder*>& recorders() const { return recorders_; }
    const QList<AudioRecording*>& recordings() const { return recordings_; }

public slots:
    void setPlay(bool play);
    void setRecord(bool record);
    void setNbRecSamples(uint nbRecSamples);
    // "Recording %1.txt" for every recording, numbered from 1; the first
    // file that cannot be written is shown and the later ones are not
    // written.
    void saveSamples();

signals:
    void playChanged(bool play);
    void recordChanged(bool record);

private:
    QList<WasapiDevicePlayer*> players_;
    QList<WasapiDeviceRecorder*> recorders_;
    QList<AudioRecording*> recordings_;
    // The recorder of each recording, for its lock.
    QList<WasapiDeviceRecorder*> owners_;
    std::vector<std::unique_ptr<SineWaveGenerator>> generators_;
    bool play_ = false;
    bool record_ = false;
    uint nbRecSamples_ = 0;
};
