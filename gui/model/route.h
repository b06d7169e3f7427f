// One cross-point of a card's hardware mixer: from a mixer input to a mixer
// output, with its gain and whether the signal passes. Read and written
// through the "Mixer" and "Mixer mute" nodes of the mixer's endpoint.
#pragma once

#include <QObject>

#include <cstdint>

#include "poll_failures.h"
#include "wasapi_device.h"

class Route : public QObject {
    Q_OBJECT
    Q_PROPERTY(int channelInIndex READ channelInIndex CONSTANT)
    Q_PROPERTY(int channelOutIndex READ channelOutIndex CONSTANT)
    Q_PROPERTY(bool available READ available WRITE setAvailable NOTIFY availableChanged)
    Q_PROPERTY(bool activated READ activated WRITE setActivated NOTIFY activatedChanged)
    Q_PROPERTY(int gain READ gain WRITE setGain NOTIFY gainChanged)
    Q_PROPERTY(int minGain READ minGain CONSTANT)
    Q_PROPERTY(int maxGain READ maxGain CONSTANT)

public:
    // channelInIndex, channelOutIndex: hardware mixer indexes. Reads the
    // cross-point from the card; failures: as for Channel.
    Route(int channelInIndex, int channelOutIndex, WasapiDevice* device, QObject* parent = nullptr,
          PollFailures* failures = nullptr);

    int channelInIndex() const { return channelInIndex_; }
    int channelOutIndex() const { return channelOutIndex_; }
    bool available() const { return available_; }
    bool activated() const { return activated_; }
    int gain() const { return gain_; }
    int minGain() const { return -900; }
    int maxGain() const { return 120; }
    WasapiDevice* device() const { return device_; }
    uint32_t selection() const { return (uint32_t(channelInIndex_) << 16) + uint32_t(channelOutIndex_); }

    // The hardware input index of the mixer's input at position i: the card
    // numbers its physical inputs before the computer's playback channels,
    // the model the other way round. h is half the mixer's inputs.
    static int hardwareInputIndex(int i, int nbChannelsIn);

public slots:
    void setAvailable(bool available);
    void setActivated(bool activated);
    void setGain(int gain);
    void wasapiPoll();

signals:
    void availableChanged(bool available);
    void activatedChanged(bool activated);
    void gainChanged(int gain);
    void configChanged();

private:
    using Node = WasapiDevice::Node;
    bool has(Node n) const { return device_ && device_->hasNode(n); }
    int32_t read(Node n, const char* failure) const;
    void write(Node n, int32_t value, const char* failure) const;

    int channelInIndex_;
    int channelOutIndex_;
    bool available_ = true;
    bool activated_ = false;
    int gain_ = -900;
    WasapiDevice* device_;
    PollFailures ownFailures_;
    PollFailures* failures_;
};
