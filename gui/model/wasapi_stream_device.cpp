#include "wasapi_stream_device.h"

#include <QDebug>
#include <QThreadPool>
#include <QtConcurrent>

#include <avrt.h>

#include "report_error.h"
#include "wasapi_stream.h"

WasapiStreamDevice::WasapiStreamDevice(IMMDevice* device) : WasapiDevice(device, nullptr)
{
    connect(&workerWatcher(), &QFutureWatcher<bool>::finished, this, &WasapiStreamDevice::completionCheck);
}

void WasapiStreamDevice::start()
{
    if (streamOpen_) {
        if (!workerWatcher().future().isFinished())
            return;  // the stream runs
        closeStream();
    }
    try {
        startStream();
    } catch (const Error& e) {
        // Nothing of a stream that did not start stays open (the client
        // would keep the endpoint and the card's rate).
        closeStream();
        reportError(e);
    }
}

void WasapiStreamDevice::startStream()
{
    prepareStart();
    IAudioClient* client = nullptr;
    wasapi_stream::open(device(), format(), audioClientEvent(), &client, &bufferFrames_);
    setAudioClient(client);
    periodFrames_ = bufferFrames_;
    streamOpen_ = true;
    openService(client);
    // Events of an earlier stream are forgotten: a shutdown left set would
    // end the new worker at once.
    ResetEvent(shutdownEvent());
    ResetEvent(audioClientEvent());
    wasapi_stream::start(client, startFailure());
    running_ = true;
    workerWatcher().setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [this] { return worker(); }));
}

bool WasapiStreamDevice::worker()
{
    // The stream's period is short: the worker registers with the audio
    // task of the scheduler while it serves, and gives the pool thread back
    // as it was.
    struct AudioTask {
        DWORD index = 0;
        HANDLE handle = AvSetMmThreadCharacteristicsW(u"Pro Audio", &index);
        ~AudioTask()
        {
            if (handle)
                AvRevertMmThreadCharacteristics(handle);
        }
    } task;
    running_ = true;
    try {
        while (running_) {
            if (wasapi_stream::waitForBuffer(shutdownEvent(), audioClientEvent()) != wasapi_stream::Wake::Buffer)
                break;
            serveBuffer();
            buffersServed_.fetch_add(1, std::memory_order_relaxed);
        }
    } catch (const Error& e) {
        // The stream is stopped and released by the completion check.
        qDebug().noquote() << e.text();
        running_ = false;
        return false;
    }
    running_ = false;
    return true;
}

void WasapiStreamDevice::stop()
{
    if (!streamOpen_) {
        running_ = false;
        return;
    }
    // A failed stop is shown; the stream is released all the same (its
    // worker ends on the shutdown event).
    if (FAILED(closeStream()))
        reportError(Error(Severity::Error, QStringLiteral("WASAPI"), QStringLiteral("Audio stream did not stop successfully.")));
}

HRESULT WasapiStreamDevice::closeStream()
{
    HRESULT hr = S_OK;
    if (!workerWatcher().future().isFinished())
        SetEvent(shutdownEvent());  // the worker ends at its next wait
    if (audioClient())
        hr = audioClient()->Stop();
    // A worker still queued in the pool is run here and ends at once.
    workerWatcher().waitForFinished();
    // Reads the worker's last store: everything it did happens before what
    // follows (also for the thread sanitizer, which does not see through the
    // future's wait).
    running_.exchange(false);
    releaseService();
    IAudioClient* client = audioClient();
    wasapi_stream::release(client);
    setAudioClient(nullptr);
    bufferData_ = nullptr;
    streamOpen_ = false;
    return hr;
}

void WasapiStreamDevice::completionCheck()
{
    const bool succeeded = workerWatcher().future().resultCount() ? workerWatcher().result() : true;
    if (streamOpen_ && workerWatcher().future().isFinished())
        closeStream();
    if (!succeeded)
        reportError(Error(Severity::Error, QStringLiteral("WASAPI"), workerFailure()));
    emit workerEnded(succeeded);
}
