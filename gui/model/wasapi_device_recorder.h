// A capture endpoint of a card (what the computer records from it) and its
// test stream, drained into one recording per channel (see
// wasapi_stream_device.h).
//
// The recordings are guarded by recordingsLock(): the GUI thread holds it to
// reset, resize or save them, and the worker only tries it once per packet
// and drops the packet when it is held, so the capture loop never waits.
#pragma once

#include <QList>

#include <mutex>

#include "wasapi_stream_device.h"

class AudioRecording;

class WasapiDeviceRecorder : public WasapiStreamDevice {
    Q_OBJECT
public:
    // Also makes the recordings, one per channel; memory exhausted raises
    // Error(Fatal, "Recording %1", Kind 1).
    explicit WasapiDeviceRecorder(IMMDevice* device);
    ~WasapiDeviceRecorder() override;

    // Owned, in channel order.
    const QList<AudioRecording*>& recordings() const { return recordings_; }
    // Held while the GUI thread touches the recordings.
    std::mutex& recordingsLock() { return recordingsLock_; }

protected:
    void prepareStart() override;
    void openService(IAudioClient* client) override;
    void serveBuffer() override;
    void releaseService() override;
    QString startFailure() const override;
    QString workerFailure() const override;

private:
    void walkPacket();

    IAudioCaptureClient* captureClient_ = nullptr;
    QList<AudioRecording*> recordings_;
    std::mutex recordingsLock_;
};
