#include "wasapi_device_player.h"

#include <cstring>

#include "sonkra/audio_generator.h"
#include "wasapi_stream.h"

using wasapi_stream::fail;

WasapiDevicePlayer::WasapiDevicePlayer(IMMDevice* device) : WasapiStreamDevice(device) {}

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

void WasapiDevicePlayer::prepareStart()
{
    if (audioGenerator_)
        audioGenerator_->reset();
}

void WasapiDevicePlayer::openService(IAudioClient* client)
{
    wasapi_stream::service(client, IID_IAudioRenderClient, reinterpret_cast<void**>(&renderClient_),
                           QStringLiteral("Audio render client could not be retrieved from the audio client."));
    serveBuffer();  // the whole buffer, before the stream starts
}

void WasapiDevicePlayer::serveBuffer()
{
    if (FAILED(renderClient_->GetBuffer(bufferFrames_, &bufferData_)))
        fail(QStringLiteral("Buffer could not be retrieved from the audio client."));
    fillBuffer();
    if (FAILED(renderClient_->ReleaseBuffer(bufferFrames_, 0)))
        fail(QStringLiteral("Buffer could not be released from the audio client."));
}

// Every channel of a frame carries the same sample: the low bytes of the
// generator's value, little-endian.
void WasapiDevicePlayer::fillBuffer()
{
    const WAVEFORMATEX& f = format()->Format;
    const size_t b = f.wBitsPerSample / 8, c = f.nChannels;
    BYTE* p = bufferData_;
    for (UINT32 n = 0; n < bufferFrames_; ++n) {
        const int v = audioGenerator_ ? audioGenerator_->nextSample() : 0;
        uint8_t bytes[4];
        for (size_t i = 0; i < 4; ++i)
            bytes[i] = uint8_t(uint32_t(v) >> (8 * i));
        for (size_t k = 0; k < c; ++k, p += b) {
            std::memcpy(p, bytes, b < 4 ? b : 4);
            if (b > 4)
                std::memset(p + 4, v < 0 ? 0xFF : 0, b - 4);
        }
    }
}

void WasapiDevicePlayer::releaseService() { wasapi_stream::release(renderClient_); }

// The player's text has no final full stop.
QString WasapiDevicePlayer::startFailure() const { return QStringLiteral("Audio stream did not start successfully"); }

QString WasapiDevicePlayer::workerFailure() const { return QStringLiteral("Audio render was not successfull."); }
