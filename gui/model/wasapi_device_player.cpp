#include "wasapi_device_player.h"

#include <QDebug>
#include <QThreadPool>
#include <QtConcurrent>

#include <cstring>

#include "report_error.h"
#include "sonkra/audio_generator.h"
#include "wasapi_stream.h"

using wasapi_stream::fail;

WasapiDevicePlayer::WasapiDevicePlayer(IMMDevice* device) : WasapiDevice(device, nullptr)
{
    connect(&workerWatcher(), &QFutureWatcher<bool>::finished, this, &WasapiDevicePlayer::completionCheck);
}

WasapiDevicePlayer::~WasapiDevicePlayer() { stop(); }

void WasapiDevicePlayer::setAudioGenerator(AudioGenerator* audioGenerator)
{
    stop();
    audioGenerator_ = audioGenerator;
    if (!audioGenerator_)
        return;
    audioGenerator_->setSamplingFrequency(format() ? float(format()->Format.nSamplesPerSec) : 0.0f);
    audioGenerator_->setBitDepth(24);
}

void WasapiDevicePlayer::start()
{
    if (streamOpen_) {
        if (!workerWatcher().future().isFinished())
            return;  // the stream runs
        closeStream();
    }
    try {
        startStream();
    } catch (const Error& e) {
        // Nothing of a stream that did not start stays open.
        closeStream();
        reportError(e);
    }
}

void WasapiDevicePlayer::startStream()
{
    if (audioGenerator_)
        audioGenerator_->reset();
    IAudioClient* client = nullptr;
    wasapi_stream::open(device(), format(), audioClientEvent(), &client, &bufferFrames_);
    setAudioClient(client);
    streamOpen_ = true;
    wasapi_stream::service(client, IID_IAudioRenderClient, reinterpret_cast<void**>(&renderClient_),
                           QStringLiteral("Audio render client could not be retrieved from the audio client."));
    if (FAILED(renderClient_->GetBuffer(bufferFrames_, &bufferData_)))
        fail(QStringLiteral("Buffer could not be retrieved from the audio client."));
    fill(bufferFrames_);
    if (FAILED(renderClient_->ReleaseBuffer(bufferFrames_, 0)))
        fail(QStringLiteral("Buffer could not be released from the audio client."));
    // Events of an earlier stream are forgotten: a shutdown left set would
    // end the new worker at once.
    ResetEvent(shutdownEvent());
    ResetEvent(audioClientEvent());
    wasapi_stream::start(client, QStringLiteral("Audio stream did not start successfully"));
    running_ = true;
    workerWatcher().setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [this] { return renderWorker(); }));
}

bool WasapiDevicePlayer::renderWorker()
{
    running_ = true;
    try {
        while (running_) {
            if (wasapi_stream::waitForBuffer(shutdownEvent(), audioClientEvent()) != wasapi_stream::Wake::Buffer)
                break;
            if (FAILED(renderClient_->GetBuffer(bufferFrames_, &bufferData_)))
                fail(QStringLiteral("Buffer could not be retrieved from the audio client."));
            fill(bufferFrames_);
            if (FAILED(renderClient_->ReleaseBuffer(bufferFrames_, 0)))
                fail(QStringLiteral("Buffer could not be released from the audio client."));
            buffersServed_.fetch_add(1, std::memory_order_relaxed);
        }
    } catch (const Error& e) {
        qDebug().noquote() << e.text();
        running_ = false;
        return false;
    }
    running_ = false;
    return true;
}

void WasapiDevicePlayer::fill(UINT32 frames)
{
    const WAVEFORMATEX& f = format()->Format;
    const size_t b = f.wBitsPerSample / 8, c = f.nChannels;
    BYTE* p = bufferData_;
    for (UINT32 n = 0; n < frames; ++n) {
        const int v = audioGenerator_ ? audioGenerator_->nextSample() : 0;
        uint8_t bytes[4];
        for (size_t i = 0; i < 4; ++i)
            bytes[i] = uint8_t(uint32_t(v) >> (8 * i));  // little-endian
        for (size_t k = 0; k < c; ++k, p += b) {
            std::memcpy(p, bytes, b < 4 ? b : 4);
            if (b > 4)
                std::memset(p + 4, v < 0 ? 0xFF : 0, b - 4);
        }
    }
}

void WasapiDevicePlayer::stop()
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

HRESULT WasapiDevicePlayer::closeStream()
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
    wasapi_stream::release(renderClient_);
    IAudioClient* client = audioClient();
    wasapi_stream::release(client);
    setAudioClient(nullptr);
    bufferData_ = nullptr;
    streamOpen_ = false;
    return hr;
}

void WasapiDevicePlayer::completionCheck()
{
    const bool succeeded = workerWatcher().future().resultCount() ? workerWatcher().result() : true;
    // A worker that ended by itself leaves its stream to be released here.
    if (streamOpen_ && workerWatcher().future().isFinished())
        closeStream();
    if (!succeeded)
        reportError(Error(Severity::Error, QStringLiteral("WASAPI"), QStringLiteral("Audio render was not successfull.")));
    emit workerEnded(succeeded);
}
