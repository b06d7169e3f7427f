// A render endpoint of a card (what the computer plays into it) and its
// test stream, fed from a generator (see wasapi_stream_device.h).
#pragma once

#include "wasapi_stream_device.h"

class AudioGenerator;

class WasapiDevicePlayer : public WasapiStreamDevice {
    Q_OBJECT
public:
    explicit WasapiDevicePlayer(IMMDevice* device);
    ~WasapiDevicePlayer() override;

    AudioGenerator* audioGenerator() const { return audioGenerator_; }

public slots:
    // Stops the stream first. The generator is not owned; a null one
    // leaves the stream silent.
    void setAudioGenerator(AudioGenerator* audioGenerator);

protected:
    void prepareStart() override;
    void openService(IAudioClient* client) override;
    void serveBuffer() override;
    void releaseService() override;
    QString startFailure() const override;
    QString workerFailure() const override;

private:
    void fillBuffer();

    IAudioRenderClient* renderClient_ = nullptr;
    AudioGenerator* audioGenerator_ = nullptr;
};
