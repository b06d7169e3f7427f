/*
 * Builds the model of one card from its API object and endpoints and keeps it current through two
 * polls, one over the API and one over the audio endpoints. Construction runs in a fixed order,
 * and the first failed read ends it with an Error; in apiPoll, a failed threshold or meter read
 * goes to the shared failure record instead. Changes in the channels, GPIOs, mixer and monitorings
 * are passed on as the card's own configChanged. A firmware update runs on a pool thread and comes
 * back through the future watcher, with updating_ marking the time between.
 */
#include "card.h"

#include <QDebug>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <string>

#include "channel_order.h"
#include "quillane/quillane.h"
#include "report_error.h"

namespace {

Error apiError(const QString& title) { return Error(Severity::Error, title, Kind::ApiFailure); }

QString firmwareFailureText(int code)
{
    switch (code) {
    case Ostrel::Enum::InvalidFirmwareFile: return QStringLiteral("Firmware file was not found.");
    case Ostrel::Enum::FileOpenFailed: return QStringLiteral("Firmware file opening failed.");
    case Ostrel::Enum::FlashLocked: return QStringLiteral("Ostrel Card is locked. Please restart your computer.");
    default: return QStringLiteral("Firmware update failed.");
    }
}

}  // namespace

QString Card::firmwareVersionText(uint32_t versionWord)
{
    // The low half is printed in decimal without padding, so 0x0002000A gives "2.10".
    return QStringLiteral("%1.%2").arg(versionWord >> 16).arg(versionWord & 0xFFFFu);
}

Card::Card(Ostrel::ICard* api, const QVector<WasapiDevice*>& endpoints, QObject* parent)
    : QObject(parent), api_(api), endpoints_(endpoints)
{
    // Parenting comes before the first possible throw: when a constructor throws, its finished
    // QObject base is still destroyed and deletes its children.
    for (WasapiDevice* e : endpoints_)
        e->setParent(this);
    if (!api_)
        throw Error(Severity::Fatal, name_, QStringLiteral("Ostrel API was not accessed successfully."));
    model_ = int(api_->getModelCode());
    micAvailable_ = api_->isMIC();

    char serial[13] = {};
    if (api_->getSerialNumber(serial, sizeof serial) != Ostrel::Enum::Success)
        throw apiError(QStringLiteral("Getting serial number"));
    fullSerialNumber_ = QString::fromLatin1(serial);
    // The short form is the last five characters, or the whole text if it is no longer than that.
    serialNumber_ = fullSerialNumber_.right(5);

    unsigned long latency = 0, bus = 0;
    if (api_->getHwLatency(&latency) != Ostrel::Enum::Success)
        throw apiError(QStringLiteral("Getting hardware latency"));
    bufferSize_ = int(latency);
    if (api_->getBusNumber(&bus) != Ostrel::Enum::Success)
        throw apiError(QStringLiteral("Getting bus number"));
    slot_ = int(bus);

    name_ = QStringLiteral("OstrelK1e") + (micAvailable_ ? QStringLiteral("-MIC") : QString()) + QStringLiteral(" - ") +
            serialNumber_;

    readFirmwareVersion();
    // Each channel is given micAvailable_, so that must have been read by now.
    buildChannels();
    readGpios(Gpio::In);
    readGpios(Gpio::Out);
    // Set directly and not through setClippingThreshold, so the value just read is not sent back
    // to the card.
    clippingThreshold_ = readClipThreshold();

    connect(&firmwareWatcher_, &QFutureWatcher<int>::finished, this, &Card::firmwareUpdateFinished);
    connect(this, &Card::clippingThresholdChanged, this, &Card::configChanged);
}

Card::~Card()
{
    // The flag is cleared in firmwareUpdateFinished, which the watcher's signal triggers through
    // the event loop. It can therefore still be set when the worker is done, and the wait then
    // returns at once.
    if (updating_)
        firmwareWatcher_.waitForFinished();
}

void Card::readFirmwareVersion()
{
    Ostrel::CardHwUnitsDesc_ units{};
    if (api_->getCardHwUnitsDesc(&units) != Ostrel::Enum::Success)
        throw apiError(QStringLiteral("Getting card hardware description"));
    setFirmwareVersion(firmwareVersionText(units.designUnit));
    setFirmwareBuildRevision(QString::number(units.fpgaBuild));
}

void Card::addChannel(Channel* channel)
{
    // The keys mirror channels_ entry by entry, so the position found among them is also the index
    // at which to insert the new channel.
    QVector<ChannelKey> keys;
    keys.reserve(channels_.size());
    for (const Channel* c : channels_)
        keys.append({c->io() == Channel::Out, c->internal(), c->number()});
    channels_.insert(channelPosition(keys, {channel->io() == Channel::Out, channel->internal(), channel->number()}),
                     channel);
    connect(channel, &Channel::configChanged, this, &Card::configChanged);
}

void Card::buildChannels()
{
    for (WasapiDevice* e : endpoints_)
        for (uint k = 0; k < e->channelCount(); ++k) {
            // Each step of the pair index moves the numbers on by two: the second channel (k = 1)
            // of the endpoint with pair index 3 gets 1 + 2 * 3 = 7.
            int number = int(k) + 2 * e->pairIndex();
            addChannel(new Channel(e, false, number, micAvailable_, this, &pollFailures_));
            addChannel(new Channel(e, true, number, micAvailable_, this, &pollFailures_));
        }
    // The mixer and both monitorings are handed lists of channels, so they are made only after the
    // last addChannel.
    mixer_ = new Mixer(channels_, this, &pollFailures_);
    connect(mixer_, &Mixer::configChanged, this, &Card::configChanged);
    QVector<Channel*> inputs, outputs;
    // Walking channels_ in sequence keeps the card's order within both lists.
    for (Channel* c : channels_)
        (c->io() == Channel::In ? inputs : outputs).append(c);
    monitoringInputs_ = new Monitoring(inputs, this);
    monitoringOutputs_ = new Monitoring(outputs, this);
    connect(monitoringInputs_, &Monitoring::configChanged, this, &Card::configChanged);
    connect(monitoringOutputs_, &Monitoring::configChanged, this, &Card::configChanged);
}

void Card::readGpios(Gpio::IO io)
{
    size_t amount = 0;
    bool in = io == Gpio::In;
    if ((in ? api_->getGpiAmount(&amount) : api_->getGpoAmount(&amount)) != Ostrel::Enum::Success)
        throw apiError(in ? QStringLiteral("Getting gpi amount") : QStringLiteral("Getting gpo amount"));
    QList<Gpio*>& list = in ? gpis_ : gpos_;
    for (size_t i = 0; i < amount; ++i) {
        auto* gpio = new Gpio(api_, io, int(i), this, &pollFailures_);
        connect(gpio, &Gpio::configChanged, this, &Card::configChanged);
        list.append(gpio);
    }
}

int Card::readClipThreshold() const
{
    float dB = 0;
    if (api_->getClipThreshold(&dB) != Ostrel::Enum::Success)
        throw apiError(QStringLiteral("Getting clip threshold"));
    // Truncation goes towards zero, so -3.7 dB reads as -3.
    return int(std::trunc(dB));
}

Gpio* Card::gpiAt(int index) const
{
    // The index counts from 0 but the message from 1: a bad index of 8 is reported as gpi 9.
    if (index < 0 || index >= gpis_.size())
        throw Error(Severity::Error, QStringLiteral("%1 gpi %2 access").arg(name_).arg(index + 1), Kind::OutOfRange);
    return gpis_[index];
}

Gpio* Card::gpoAt(int index) const
{
    if (index < 0 || index >= gpos_.size())
        throw Error(Severity::Error, QStringLiteral("%1 gpo %2 access").arg(name_).arg(index + 1), Kind::OutOfRange);
    return gpos_[index];
}

Gpio* Card::gpi(int index)
{
    // Qt does not support exceptions leaving a slot it has invoked, so the error is reported here
    // and the caller has to check for null.
    try {
        return gpiAt(index);
    } catch (const Error& e) {
        reportError(e);
        return nullptr;
    }
}

Gpio* Card::gpo(int index)
{
    try {
        return gpoAt(index);
    } catch (const Error& e) {
        reportError(e);
        return nullptr;
    }
}

void Card::reset()
{
    mixer_->reset();
    monitoringInputs_->reset();
    monitoringOutputs_->reset();
    if (clippingThreshold_ == 0)
        return;
    (void)api_->setClipThreshold(0.0f);
    clippingThreshold_ = 0;
    emit clippingThresholdChanged(0);
}

void Card::setFirmwareVersion(const QString& version)
{
    if (version == firmwareVersion_)
        return;
    firmwareVersion_ = version;
    emit firmwareVersionChanged(version);
}

void Card::setFirmwareBuildRevision(const QString& revision)
{
    if (revision == firmwareBuildRevision_)
        return;
    firmwareBuildRevision_ = revision;
    emit firmwareBuildRevisionChanged(revision);
}

void Card::setClippingThreshold(int dB)
{
    if (dB == clippingThreshold_)
        return;
    (void)api_->setClipThreshold(float(dB));
    // The model takes the value without looking at the result of the write. If the card holds
    // something else, the next successful read in apiPoll brings the model back to it.
    clippingThreshold_ = dB;
    emit clippingThresholdChanged(dB);
}

void Card::updateFirmware(const QString& fileName)
{
    if (updating_)
        return;  // one update of a card at a time: the first one's result is awaited
    firmwareFile_ = fileName;
    // Set before the signal, so a slot that asks for another update at once is turned away.
    updating_ = true;
    emit firmwareUpdateStarted();
    // The worker captures copies of the API pointer and the path and does not touch the Card, so
    // the API object is the one thing that must stay alive until it ends.
    Ostrel::ICard* api = api_;
    std::string path = fileName.toUtf8().toStdString();
    firmwareWatcher_.setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), [api, path] { return int(api->updateFirmware(path.c_str())); }));
}

void Card::firmwareUpdateFinished()
{
    // Cleared before either result signal, so a slot connected to one of them can start the next
    // update.
    updating_ = false;
    int code = firmwareWatcher_.result();
    if (code != Ostrel::Enum::Success) {
        qDebug() << "Frimware update failed";
        emit firmwareUpdateFailed(firmwareFailureText(code));
        return;
    }
    qDebug() << "Firmware update completed";
    // The firmware is written whether or not its description can be read
    // back: the failed read is shown, and the update still counts as
    // completed so that the update dialog and the paused polling go on.
    try {
        readFirmwareVersion();
    } catch (const Error& e) {
        reportError(e);
    }
    emit firmwareUpdateCompleted();
}

void Card::showMeters()
{
    // The card's indicator block covers its first 16 channels.
    const int n = std::min<int>(int(channels_.size()), 16);
    // A card without channels makes no indicator call, and apiPoll counts that as a success.
    if (n == 0)
        return;
    Ostrel::card_channel_indicators_ records[16] = {};
    if (api_->getChannelsIndicators((unsigned long)n, records) != Ostrel::Enum::Success)
        throw apiError(QStringLiteral("Getting audio meter values"));
    // Record i is shown on channel i, so the meters depend on the order that addChannel keeps.
    for (int i = 0; i < n; ++i)
        channels_[i]->audioMeter()->show(records[i]);
}

void Card::wasapiPoll()
{
    mixer_->wasapiPoll();
    for (Channel* c : channels_)
        c->wasapiPoll();
}

void Card::apiPoll()
{
    // The GPIOs are polled ahead of the try block, so a failed threshold or meter read does not
    // cost them their turn.
    for (Gpio* g : gpis_)
        g->apiPoll();
    for (Gpio* g : gpos_)
        g->apiPoll();
    try {
        int t = readClipThreshold();
        // Both sides are whole dB: a card at -3.7 reads as -3 and causes no write while the model
        // already holds -3.
        if (t != clippingThreshold_) {
            // Written back as a whole number of dB, once per change.
            (void)api_->setClipThreshold(float(t));
            clippingThreshold_ = t;
            emit clippingThresholdChanged(t);
        }
        showMeters();
        // Reached only when the threshold and the meters were both read. A failed threshold read
        // also skips the meters for this poll.
        pollFailures_.succeeded(this);
    } catch (const Error& e) {
        pollFailures_.failed(this, e);
    }
}
