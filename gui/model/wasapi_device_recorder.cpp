#include "wasapi_device_recorder.h"

#include <algorithm>
#include <new>

#include "error.h"
#include "sonkra/audio_recording.h"
#include "wasapi_stream.h"

using wasapi_stream::fail;

WasapiDeviceRecorder::WasapiDeviceRecorder(IMMDevice* device) : WasapiStreamDevice(device)
{
    for (uint k = 0; k < channelCount(); ++k) {
        try {
            recordings_.append(new AudioRecording(8192, nullptr));
        } catch (const std::bad_alloc&) {
            qDeleteAll(recordings_);
            throw Error(Severity::Fatal, QStringLiteral("Recording %1").arg(k + 1), Kind::AllocationFailure);
        }
    }
}

WasapiDeviceRecorder::~WasapiDeviceRecorder()
{
    stop();
    qDeleteAll(recordings_);
}

void WasapiDeviceRecorder::prepareStart()
{
    std::lock_guard<std::mutex> guard(recordingsLock_);
    for (AudioRecording* r : recordings_)
        r->reset();
}

void WasapiDeviceRecorder::openService(IAudioClient* client)
{
    wasapi_stream::service(client, IID_IAudioCaptureClient, reinterpret_cast<void**>(&captureClient_),
                           QStringLiteral("Audio capture client could not be retrieved from the audio client."));
}

void WasapiDeviceRecorder::serveBuffer()
{
    DWORD flags = 0;  // not looked at
    if (FAILED(captureClient_->GetBuffer(&bufferData_, &bufferFrames_, &flags, nullptr, nullptr)))
        fail(QStringLiteral("Buffer could not be retrieved from the audio client."));
    if (recordingsLock_.try_lock()) {
        walkPacket();
        recordingsLock_.unlock();
    }
    if (FAILED(captureClient_->ReleaseBuffer(bufferFrames_)))
        fail(QStringLiteral("Buffer could not be released from the audio client."));
}

// Channel k of each frame goes to recording k: the sample's bytes
// (little-endian) in the low bytes of a 32-bit value, a narrower sample
// sign-extended. Channels beyond the recordings (or the format's) are
// skipped.
void WasapiDeviceRecorder::walkPacket()
{
    if (!bufferData_)
        return;
    const WAVEFORMATEX& f = format()->Format;
    const size_t b = f.wBitsPerSample / 8, frame = f.nBlockAlign;
    if (b == 0)
        return;
    const size_t used = std::min<size_t>(b, 4);
    const int count = int(std::min<size_t>(size_t(recordings_.size()), frame / b));
    for (UINT32 n = 0; n < bufferFrames_; ++n) {
        const BYTE* p = bufferData_ + size_t(n) * frame;
        for (int k = 0; k < count; ++k, p += b) {
            uint32_t v = 0;
            for (size_t i = 0; i < used; ++i)
                v |= uint32_t(p[i]) << (8 * i);
            if (used < 4 && (p[used - 1] & 0x80))
                v |= ~uint32_t(0) << (8 * used);
            recordings_[k]->addSample(int(v));
        }
    }
}

void WasapiDeviceRecorder::releaseService() { wasapi_stream::release(captureClient_); }

QString WasapiDeviceRecorder::startFailure() const { return QStringLiteral("Audio stream did not start successfully."); }

QString WasapiDeviceRecorder::workerFailure() const { return QStringLiteral("Audio capture was not successfull."); }
