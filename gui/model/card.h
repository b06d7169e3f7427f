// The model of one detected card: identity, firmware and its update, GPIO,
// clip threshold, its audio endpoints with the channels built on them, the
// mixer matrix, the input and output monitoring, and the level meters.
//
// The test player/recorder comes with its own model.
#pragma once

#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QString>
#include <QVector>

#include "channel.h"
#include "gpio.h"
#include "mixer.h"
#include "monitoring.h"
#include "poll_failures.h"
#include "wasapi_device.h"

namespace Ostrel {
class ICard;
}

class Card : public QObject {
    Q_OBJECT
    Q_PROPERTY(int model READ model CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString serialNumber READ serialNumber CONSTANT)
    Q_PROPERTY(QString fullSerialNumber READ fullSerialNumber CONSTANT)
    Q_PROPERTY(bool micAvailable READ micAvailable CONSTANT)
    Q_PROPERTY(QString firmwareVersion READ firmwareVersion WRITE setFirmwareVersion NOTIFY firmwareVersionChanged)
    Q_PROPERTY(QString firmwareBuildRevision READ firmwareBuildRevision WRITE setFirmwareBuildRevision NOTIFY
                   firmwareBuildRevisionChanged)
    Q_PROPERTY(int slot READ slot CONSTANT)
    Q_PROPERTY(int bufferSize READ bufferSize CONSTANT)
    Q_PROPERTY(int nbGpis READ nbGpis CONSTANT)
    Q_PROPERTY(int nbGpos READ nbGpos CONSTANT)
    Q_PROPERTY(Mixer* mixer READ mixer CONSTANT)
    Q_PROPERTY(Monitoring* monitoringInputs READ monitoringInputs CONSTANT)
    Q_PROPERTY(Monitoring* monitoringOutputs READ monitoringOutputs CONSTANT)
    Q_PROPERTY(int clippingThreshold READ clippingThreshold WRITE setClippingThreshold NOTIFY clippingThresholdChanged)

public:
    // Reads the card's identity, GPIO and clip threshold through api;
    // raises Error when a read fails. Takes the card's audio endpoints
    // (their owner from the start, also when construction fails) and builds
    // a physical and an internal channel for each endpoint channel.
    Card(Ostrel::ICard* api, const QVector<WasapiDevice*>& endpoints, QObject* parent = nullptr);
    // Waits for a firmware update still running: its worker uses the API
    // card object, which goes away once the cards are released.
    ~Card() override;

    int model() const { return model_; }
    QString name() const { return name_; }
    QString serialNumber() const { return serialNumber_; }
    QString fullSerialNumber() const { return fullSerialNumber_; }
    bool micAvailable() const { return micAvailable_; }
    QString firmwareVersion() const { return firmwareVersion_; }
    QString firmwareBuildRevision() const { return firmwareBuildRevision_; }
    int slot() const { return slot_; }
    int bufferSize() const { return bufferSize_; }
    int nbGpis() const { return int(gpis_.size()); }
    int nbGpos() const { return int(gpos_.size()); }
    int clippingThreshold() const { return clippingThreshold_; }
    Mixer* mixer() const { return mixer_; }
    Monitoring* monitoringInputs() const { return monitoringInputs_; }
    Monitoring* monitoringOutputs() const { return monitoringOutputs_; }
    // In the card's order: playback, physical inputs, physical outputs,
    // recording, each by channel number.
    const QVector<Channel*>& channels() const { return channels_; }
    const QVector<WasapiDevice*>& endpoints() const { return endpoints_; }

    // The GPIO at an index; raise Error out of range.
    Gpio* gpiAt(int index) const;
    Gpio* gpoAt(int index) const;
    Ostrel::ICard* api() const { return api_; }
    // The record that shows one failure per failure streak of this card's
    // polls (its GPIOs, itself and its group's clock).
    PollFailures* pollFailures() { return &pollFailures_; }
    bool isUpdatingFirmware() const { return updating_; }

    // "%1.%2" of the version word's high and low halves.
    static QString firmwareVersionText(uint32_t versionWord);

public slots:
    void reset();
    // The GPIO at an index; out of range reports the access error and
    // gives none.
    Gpio* gpi(int index);
    Gpio* gpo(int index);
    void setFirmwareVersion(const QString& version);
    void setFirmwareBuildRevision(const QString& revision);
    // Writes a firmware file to the card on a worker of the thread pool.
    void updateFirmware(const QString& fileName);
    void firmwareUpdateFinished();
    void setClippingThreshold(int dB);
    void apiPoll();
    // The mixer's cross-points, then every channel in the card's order.
    void wasapiPoll();

signals:
    void firmwareVersionChanged(const QString& version);
    void firmwareBuildRevisionChanged(const QString& revision);
    void firmwareUpdateStarted();
    void firmwareUpdateCompleted();
    void firmwareUpdateFailed(const QString& error);
    void clippingThresholdChanged(int dB);
    void configChanged();

private:
    // Reads the hardware-units description into the firmware texts.
    void readFirmwareVersion();
    void readGpios(Gpio::IO io);
    int readClipThreshold() const;
    void buildChannels();
    void addChannel(Channel* channel);
    void showMeters();

    Ostrel::ICard* api_;
    int model_ = 0;
    QString name_, serialNumber_, fullSerialNumber_;
    bool micAvailable_ = false;
    QString firmwareVersion_, firmwareBuildRevision_;
    int slot_ = 0;
    int bufferSize_ = 0;
    QList<Gpio*> gpis_, gpos_;
    int clippingThreshold_ = 0;
    QFutureWatcher<int> firmwareWatcher_;
    bool updating_ = false;
    QString firmwareFile_;
    PollFailures pollFailures_;
    QVector<WasapiDevice*> endpoints_;
    QVector<Channel*> channels_;
    Mixer* mixer_ = nullptr;
    Monitoring* monitoringInputs_ = nullptr;
    Monitoring* monitoringOutputs_ = nullptr;
};
