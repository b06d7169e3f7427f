// A render endpoint of a card (what the computer plays into it) and its
// test stream: an exclusive, event-driven stream at the endpoint's minimum
// period, fed from a generator by a worker on the shared thread pool.
//
// Sharing with the worker: `running` is atomic, and is set by start() once
// the stream is started, before the worker is queued, so that a stop()
// that comes before the worker's loop (also while the worker still waits
// in the pool's queue) stops the stream. Whether a stream is open (the
// client exists) is the GUI thread's own state: a stream whose worker
// ended by itself (time-out, error) is stopped and released by the
// completion check, or by the stop() or start() that comes first.
#pragma once

#include <atomic>

#include "audioclient.h"
#include "wasapi_device.h"

class AudioGenerator;

class WasapiDevicePlayer : public WasapiDevice {
    Q_OBJECT
public:
    explicit WasapiDevicePlayer(IMMDevice* device);
    ~WasapiDevicePlayer() override;

    AudioGenerator* audioGenerator() const { return audioGenerator_; }
    // The worker's loop runs (or is about to).
    bool isRunning() const { return running_.load(); }
    // A stream client exists (started, or ended by its worker and not yet
    // released).
    bool isStreamOpen() const { return streamOpen_; }
    // Buffers the workers have served since construction (what a caller
    // waits on to see a stream move).
    uint32_t buffersServed() const { return buffersServed_.load(std::memory_order_relaxed); }
    UINT32 bufferFrames() const { return bufferFrames_; }

public slots:
    void start();
    void stop();
    // The generator is not owned. A null one leaves the stream silent.
    void setAudioGenerator(AudioGenerator* audioGenerator);

signals:
    // The completion check of a worker ran (its stream is released).
    void workerEnded(bool succeeded);

private:
    void startStream();
    bool renderWorker();
    void fill(UINT32 frames);
    void completionCheck();
    // Stops the client; waits for the worker; releases the clients. The
    // client's Stop result.
    HRESULT closeStream();

    IAudioRenderClient* renderClient_ = nullptr;
    AudioGenerator* audioGenerator_ = nullptr;
    std::atomic<bool> running_{false};
    std::atomic<uint32_t> buffersServed_{0};
    BYTE* bufferData_ = nullptr;
    UINT32 bufferFrames_ = 0;
    bool streamOpen_ = false;
};
