// What the test player and recorder share: an endpoint with one exclusive,
// event-driven stream at its minimum period, served by a worker on the
// application's shared thread pool, and the start, stop and completion
// check around it. The subclasses give the stream's service (render or
// capture) and what is done with each buffer.
//
// Sharing with the worker: `running` is atomic, and is set by start() once
// the stream is started, before the worker is queued, so that a stop() that
// comes before the worker's loop (also while the worker still waits in the
// pool's queue) stops the stream. Whether a stream is open (its clients
// exist) is the GUI thread's own state, and only the GUI thread stops and
// releases stream clients: a stream whose worker ended by itself (no buffer
// event for 2000 ms, or an error) is stopped and released by the completion
// check, or by the stop() or start() that comes first.
#pragma once

#include <atomic>

#include "audioclient.h"
#include "wasapi_device.h"

class WasapiStreamDevice : public WasapiDevice {
    Q_OBJECT
public:
    explicit WasapiStreamDevice(IMMDevice* device);

    // The worker's loop runs (or is about to).
    bool isRunning() const { return running_.load(); }
    // A stream client exists (started, or ended by its worker and not yet
    // released).
    bool isStreamOpen() const { return streamOpen_; }
    // The stream's buffer size in frames (GetBufferSize at the last start),
    // for the GUI thread: the capture worker rewrites bufferFrames with each
    // packet's frame count.
    UINT32 periodFrames() const { return periodFrames_; }
    // Buffers the workers have served since construction (what a caller
    // waits on to see a stream move).
    uint32_t buffersServed() const { return buffersServed_.load(std::memory_order_relaxed); }

public slots:
    void start();
    void stop();

signals:
    // The completion check of a worker ran (its stream is released).
    void workerEnded(bool succeeded);

protected:
    // Before the stream is opened (GUI thread).
    virtual void prepareStart() = 0;
    // Gets the render or capture service of the new client (and pre-fills);
    // raises Error.
    virtual void openService(IAudioClient* client) = 0;
    // One buffer event in the worker; raises Error.
    virtual void serveBuffer() = 0;
    virtual void releaseService() = 0;
    // "Audio stream did not start successfully" (with or without full stop)
    // and "Audio render/capture was not successfull.".
    virtual QString startFailure() const = 0;
    virtual QString workerFailure() const = 0;

    UINT32 bufferFrames_ = 0;
    BYTE* bufferData_ = nullptr;

private:
    void startStream();
    bool worker();
    void completionCheck();
    // Stops the client, waits for the worker, releases the clients; the
    // client's Stop result.
    HRESULT closeStream();

    std::atomic<bool> running_{false};
    std::atomic<uint32_t> buffersServed_{0};
    bool streamOpen_ = false;
    UINT32 periodFrames_ = 0;
};
