// One audio endpoint of a card: its name-derived place on the card, its
// endpoint volume, and one device-specific property handle per named node
// of the card's topology filter that its topology leads to.
//
// Node access: every read or write of a node is preceded by a write of the
// selection word to "Channels selection". The driver keeps the selection
// per calling thread, and the handles keep no state, so all accesses run
// one after the other on the GUI thread.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>

#include "devicetopology.h"
#include "endpointvolume.h"
#include "mmdeviceapi.h"
#include "mmreg.h"

struct IAudioClient;

class WasapiDevice : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(int dataFlow READ dataFlowValue CONSTANT)
    Q_PROPERTY(Type type READ type CONSTANT)
    Q_PROPERTY(int pairIndex READ pairIndex CONSTANT)
    Q_PROPERTY(uint channelCount READ channelCount CONSTANT)
    Q_PROPERTY(uint cardIndex READ cardIndex WRITE setCardIndex NOTIFY cardIndexChanged)

public:
    enum Type { Analog = 0, AES = 1 };
    Q_ENUM(Type)

    // The named nodes, in the order their names are compared.
    enum class Node {
        ChannelsSelection,
        ExternalVolume,
        AnalogInGain,
        ExternalMute,
        Mixer,
        MixerMute,
        MicEnabled,
        MicPhantom,
        MicPreampGain,
    };
    static constexpr int nodeCount = 9;

    // Examines the endpoint (one reference kept). Failures are shown as they
    // happen and the object stays as far as it got.
    WasapiDevice(IMMDevice* device, QObject* parent);
    ~WasapiDevice() override;

    IMMDevice* device() const { return device_; }
    QString name() const { return name_; }
    EDataFlow dataFlow() const { return dataFlow_; }
    int dataFlowValue() const { return int(dataFlow_); }
    bool isCapture() const { return dataFlow_ == eCapture; }
    bool isRender() const { return dataFlow_ == eRender; }
    Type type() const { return type_; }
    int pairIndex() const { return pairIndex_; }
    uint channelCount() const { return channelCount_; }
    uint cardIndex() const { return cardIndex_; }
    IAudioEndpointVolume* endpointVolume() const { return endpointVolume_; }
    IAudioMeterInformation* meterInformation() const { return meterInformation_; }
    IDeviceSpecificProperty* node(Node n) const { return nodes_[size_t(n)]; }
    IDeviceSpecificProperty* analogInGain() const { return node(Node::AnalogInGain); }
    IDeviceSpecificProperty* externalVolume() const { return node(Node::ExternalVolume); }
    IDeviceSpecificProperty* externalMute() const { return node(Node::ExternalMute); }
    IDeviceSpecificProperty* channelsSelection() const { return node(Node::ChannelsSelection); }
    IDeviceSpecificProperty* mixerVolume() const { return node(Node::Mixer); }
    IDeviceSpecificProperty* mixerMute() const { return node(Node::MixerMute); }
    IDeviceSpecificProperty* micEnabled() const { return node(Node::MicEnabled); }
    IDeviceSpecificProperty* micPhantom() const { return node(Node::MicPhantom); }
    IDeviceSpecificProperty* micPreampGain() const { return node(Node::MicPreampGain); }
    IAudioClient* audioClient() const { return audioClient_; }
    WAVEFORMATEXTENSIBLE* format() const { return format_; }
    HANDLE audioClientEvent() const { return audioClientEvent_; }
    HANDLE shutdownEvent() const { return shutdownEvent_; }
    QFutureWatcher<bool>& workerWatcher() { return workerWatcher_; }

    // Whether a node can be used: it and the selection node were found.
    bool hasNode(Node n) const { return node(Node::ChannelsSelection) && node(n); }
    // Writes the selection word, then reads or writes the node (4 bytes).
    // Raise Error("WASAPI", the selection text) when the selection fails,
    // Error("WASAPI", failure) when the node access fails.
    int32_t readNode(Node n, uint32_t selection, const QString& failure) const;
    void writeNode(Node n, uint32_t selection, int32_t value, const QString& failure) const;
    // A setter's write: nothing when the node is missing (the value lives
    // in the model only), a failure shown at once.
    void writeNodeShown(Node n, uint32_t selection, int32_t value, const QString& failure) const;

    // The node name searched for on this endpoint, or empty when this
    // endpoint never looks for that node.
    static QString nodeName(Node n, bool capture, bool analog);

public slots:
    // Takes ownership of format (CoTaskMemAlloc memory); the previous one is
    // freed.
    void setFormat(WAVEFORMATEXTENSIBLE* format);
    void setCardIndex(uint cardIndex);

signals:
    void formatChanged(WAVEFORMATEXTENSIBLE* format);
    void cardIndexChanged(uint cardIndex);

private:
    void examine();
    void readProperties();
    void readDataFlow();
    void activateVolume();
    void walkTopology();
    void findNodes(IDeviceTopology* filter);
    void createEvents();
    void selectChannels(uint32_t selection) const;

    IMMDevice* device_;
    QString name_;
    EDataFlow dataFlow_ = eAll;
    Type type_ = Analog;
    int32_t pairIndex_ = 0;
    uint32_t channelCount_ = 0;
    uint32_t cardIndex_ = 0;
    IAudioEndpointVolume* endpointVolume_ = nullptr;
    IAudioMeterInformation* meterInformation_ = nullptr;
    std::array<IDeviceSpecificProperty*, nodeCount> nodes_{};
    IAudioClient* audioClient_ = nullptr;
    WAVEFORMATEXTENSIBLE* format_ = nullptr;
    HANDLE audioClientEvent_ = nullptr;
    HANDLE shutdownEvent_ = nullptr;
    QFutureWatcher<bool> workerWatcher_;
};
