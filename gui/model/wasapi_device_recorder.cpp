#include "wasapi_device_recorder.h"

#include <QDebug>
#include <QThreadPool>
#include <QtConcurrent>

#include <cstring>
#include <new>

#include "report_error.h"
#include "sonkra/audio_recording.h"
#include "wasapi_stream.h"

using wasapi_stream::fail;

WasapiDeviceRecorder::WasapiDeviceRecorder(IMMDevice* device) : WasapiDevice(device, nullptr)
{
    for (uint k = 0; k < channelCount(); ++k) {
        try {
            recordings_.append(new AudioRecording(8192, nullptr));
        } catch (const std::bad_alloc&) {
            qDeleteAll(recordings_);
            throw Error(Severity::Fatal, QStringLiteral("Recording %1").arg(k + 1), Kind::AllocationFailure);
        }
    }
    connect(&workerWatcher(), &QFutureWatcher<bool>::finished, this, &WasapiDeviceRecorder::completionCheck);
}

WasapiDeviceRecorder::~WasapiDeviceRecorder()
{
    stop();
    qDeleteAll(recordings_);
}

void WasapiDeviceRecorder::start()
{
    if (streamOpen_) {
        if (!workerWatcher().future().isFinished())
            return;  // the stream runs
        closeStream();
    }
    try {
        startStream();
    } catch (const Error& e) {
        closeStream();  // nothing of a stream that did not start stays open
        reportError(e);
    }
}

void WasapiDeviceRecorder::startStream()
{
    {
        std::lock_guard<std::mutex> guard(recordingsLock_);
        for (AudioRecording* r : recordings_)
            r->reset();
    }
    IAudioClient* client = nullptr;
    wasapi_stream::open(device(), format(), audioClientEvent(), &client, &bufferFrames_);
    setAudioClient(client);
    streamOpen_ = true;
    wasapi_stream::service(client, IID_IAudioCaptureClient, reinterpret_cast<void**>(&captureClient_),
                           QStringLiteral("Audio capture client could not be retrieved from the audio client."));
    ResetEvent(shutdownEvent());
    ResetEvent(audioClientEvent());
    wasapi_stream::start(client, QStringLiteral("Audio stream did not start successfully."));
    running_ = true;
    workerWatcher().setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [this] { return captureWorker(); }));
}

bool WasapiDeviceRecorder::captureWorker()
{
    running_ = true;
    try {
        while (running_) {
            if (wasapi_stream::waitForBuffer(shutdownEvent(), audioClientEvent()) != wasapi_stream::Wake::Buffer)
                break;
            DWORD flags = 0;
            if (FAILED(captureClient_->GetBuffer(&bufferData_, &bufferFrames_, &flags, nullptr, nullptr)))
                fail(QStringLiteral("Buffer could not be retrieved from the audio client."));
            if (recordingsLock_.try_lock()) {
                walkPacket();
                recordingsLock_.unlock();
            }
            if (FAILED(captureClient_->ReleaseBuffer(bufferFrames_)))
                fail(QStringLiteral("Buffer could not be released from the audio client."));
            buffersServed_.fetch_add(1, std::memory_order_relaxed);
        }
    } catch (const Error& e) {
        // The stream is stopped and released by the completion check on
        // the GUI thread, which alone releases stream clients.
        qDebug().noquote() << e.text();
        running_ = false;
        return false;
    }
    running_ = false;
    return true;
}

void WasapiDeviceRecorder::walkPacket()
{
    if (!bufferData_)
        return;
    const WAVEFORMATEX& f = format()->Format;
    const size_t b = f.wBitsPerSample / 8, frame = f.nBlockAlign;
    const size_t used = std::min<size_t>(b, 4);
    const int count = int(std::min<size_t>(size_t(recordings_.size()), b ? frame / b : 0));
    for (UINT32 n = 0; n < bufferFrames_; ++n) {
        const BYTE* p = bufferData_ + size_t(n) * frame;
        for (int k = 0; k < count; ++k, p += b) {
            // The low bytes of a 32-bit value; a narrower sample is sign-extended.
            uint32_t v = 0;
            for (size_t i = 0; i < used; ++i)
                v |= uint32_t(p[i]) << (8 * i);
            if (used < 4 && (p[used - 1] & 0x80))
                v |= ~uint32_t(0) << (8 * used);
            recordings_[k]->addSample(int(v));
        }
    }
}

void WasapiDeviceRecorder::stop()
{
    if (!streamOpen_)
        return;
    if (FAILED(closeStream()))
        reportError(Error(Severity::Error, QStringLiteral("WASAPI"), QStringLiteral("Audio stream did not stop successfully.")));
}

HRESULT WasapiDeviceRecorder::closeStream()
{
    HRESULT hr = S_OK;
    if (!workerWatcher().future().isFinished())
        SetEvent(shutdownEvent());  // the worker ends at its next wait
    if (audioClient())
        hr = audioClient()->Stop();
    workerWatcher().waitForFinished();
    // Reads the worker's last store: everything it did happens before what
    // follows (also for the thread sanitizer, which does not see through the
    // future's wait).
    running_.exchange(false);
    wasapi_stream::release(captureClient_);
    IAudioClient* client = audioClient();
    wasapi_stream::release(client);
    setAudioClient(nullptr);
    bufferData_ = nullptr;
    streamOpen_ = false;
    return hr;
}

void WasapiDeviceRecorder::completionCheck()
{
    const bool succeeded = workerWatcher().future().resultCount() ? workerWatcher().result() : true;
    if (streamOpen_ && workerWatcher().future().isFinished())
        closeStream();
    if (!succeeded)
        reportError(Error(Severity::Error, QStringLiteral("WASAPI"), QStringLiteral("Audio capture was not successfull.")));
    emit workerEnded(succeeded);
}
