// A capture endpoint of a card (what the computer records from it) and its
// test stream: an exclusive, event-driven stream at the endpoint's minimum
// period, drained into one recording per channel by a worker on the
// shared thread pool.
//
// Sharing with the worker: as the player (`running` atomic and set by
// start(), the stream released on the GUI thread only, also after a worker
// that ended on an error or a time-out). The recordings are guarded by
// recordingsLock(): the GUI thread holds it to resize or save them, and
// the worker only tries it once per packet and drops the packet when it is
// held, so the capture loop never waits.
#pragma once

#include <QList>

#include <atomic>
#include <mutex>

#include "audioclient.h"
#include "wasapi_device.h"

class AudioRecording;

class WasapiDeviceRecorder : public WasapiDevice {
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
    bool isRunning() const { return running_.load(); }
    bool isStreamOpen() const { return streamOpen_; }
    // Buffers the workers have served since construction (what a caller
    // waits on to see a stream move).
    uint32_t buffersServed() const { return buffersServed_.load(std::memory_order_relaxed); }

public slots:
    void start();
    void stop();

signals:
    // The completion check of a worker ran (its stream is released).
    void workerEnded(bool succeeded);

private:
    void startStream();
    bool captureWorker();
    void walkPacket();
    void completionCheck();
    HRESULT closeStream();

    IAudioCaptureClient* captureClient_ = nullptr;
    QList<AudioRecording*> recordings_;
    std::atomic<bool> running_{false};
    std::atomic<uint32_t> buffersServed_{0};
    BYTE* bufferData_ = nullptr;
    UINT32 bufferFrames_ = 0;
    bool streamOpen_ = false;
    std::mutex recordingsLock_;
};
