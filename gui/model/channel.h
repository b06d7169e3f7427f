// One mono channel of a card as the views see it: a physical input or
// output, or the computer's side of an endpoint (internal). Every change is
// written to the card through the endpoint's controls; the endpoint poll
// reads them back so that changes made elsewhere show.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

#include "audio_meter.h"
#include "poll_failures.h"
#include "wasapi_device.h"

class Channel : public QObject {
    Q_OBJECT
    Q_PROPERTY(IO io READ io CONSTANT)
    Q_PROPERTY(bool internal READ internal CONSTANT)
    Q_PROPERTY(int number READ number CONSTANT)
    Q_PROPERTY(Type type READ type CONSTANT)
    Q_PROPERTY(QString typeName READ typeName NOTIFY typeNameChanged)
    Q_PROPERTY(QColor color READ color NOTIFY colorChanged)
    Q_PROPERTY(bool mute READ mute WRITE setMute NOTIFY muteChanged)
    Q_PROPERTY(int gain READ gain WRITE setGain NOTIFY gainChanged)
    Q_PROPERTY(int analogGain READ analogGain WRITE setAnalogGain NOTIFY analogGainChanged)
    Q_PROPERTY(int micGain READ micGain WRITE setMicGain NOTIFY micGainChanged)
    Q_PROPERTY(bool mic READ mic WRITE setMic NOTIFY micChanged)
    Q_PROPERTY(bool phantom READ phantom WRITE setPhantom NOTIFY phantomChanged)
    Q_PROPERTY(AudioMeter* audioMeter READ audioMeter CONSTANT)
    Q_PROPERTY(int minGain READ minGain CONSTANT)
    Q_PROPERTY(int maxGain READ maxGain CONSTANT)
    Q_PROPERTY(int minAnalogGain READ minAnalogGain CONSTANT)
    Q_PROPERTY(int maxAnalogGain READ maxAnalogGain CONSTANT)
    Q_PROPERTY(int minMicGain READ minMicGain CONSTANT)
    Q_PROPERTY(int maxMicGain READ maxMicGain CONSTANT)

public:
    enum IO { In = 0, Out = 1 };
    Q_ENUM(IO)
    enum Type { Analog = 0, AES = 1 };
    Q_ENUM(Type)

    // Reads the channel's state from the card. failures: the card's poll
    // failure record, through which failed reads are shown (the channel
    // keeps its own when none).
    Channel(WasapiDevice* device, bool internal, int number, bool micAvailable, QObject* parent = nullptr,
            PollFailures* failures = nullptr);

    IO io() const { return io_; }
    bool internal() const { return internal_; }
    int number() const { return number_; }
    Type type() const { return type_; }
    QString typeName() const { return typeName_; }
    QColor color() const { return color_; }
    bool mute() const { return mute_; }
    int gain() const { return gain_; }
    int analogGain() const { return analogGain_; }
    int micGain() const { return micGain_; }
    bool micAvailable() const { return micAvailable_; }
    bool mic() const { return mic_; }
    bool phantom() const { return phantom_; }
    WasapiDevice* device() const { return device_; }
    AudioMeter* audioMeter() const { return audioMeter_; }
    int minGain() const { return -900; }
    int maxGain() const { return 120; }
    int minAnalogGain() const { return -870; }
    int maxAnalogGain() const { return 400; }
    int minMicGain() const { return 0; }
    int maxMicGain() const { return 650; }

    // The word written to "Channels selection" before each node access.
    uint32_t selection() const { return io_ == In ? uint32_t(number_) << 16 : uint32_t(number_); }
    bool isAnalogInput() const { return !internal_ && io_ == In && type_ == Analog; }

public slots:
    void setGain(int gain);
    void setAnalogGain(int analogGain);
    void setMicGain(int micGain);
    void setMute(bool mute);
    void setMic(bool mic);
    void setPhantom(bool phantom);
    void reset();
    void wasapiPoll();

signals:
    void typeNameChanged(const QString& typeName);
    void colorChanged(const QColor& color);
    void gainChanged(int gain);
    void analogGainChanged(int analogGain);
    void micGainChanged(int micGain);
    void muteChanged(bool mute);
    void micChanged(bool mic);
    void phantomChanged(bool phantom);
    void configChanged();

private:
    using Node = WasapiDevice::Node;
    void readInitialState();
    void pollValues();
    bool has(Node n) const { return device_ && device_->hasNode(n); }
    bool hasVolume() const { return device_ && device_->endpointVolume(); }
    int32_t read(Node n, const char* failure) const;
    // A write whose failure is shown at once; the caller then stores the
    // value all the same.
    void write(Node n, int32_t value, const char* failure) const;
    int readInternalGain() const;
    bool readInternalMute() const;
    void writeInternal(const std::function<HRESULT(IAudioEndpointVolume*)>& call) const;

    IO io_;
    bool internal_;
    int number_;
    Type type_;
    QString typeName_;
    QColor color_;
    bool mute_ = false;
    int gain_ = 0;
    int analogGain_ = 0;
    int micGain_ = 0;
    bool micAvailable_;
    bool mic_ = false;
    bool phantom_ = false;
    WasapiDevice* device_;
    AudioMeter* audioMeter_;
    PollFailures ownFailures_;
    PollFailures* failures_;
};
