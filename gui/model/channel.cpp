/*
 * Caches one channel's settings and keeps them in step with the device by two routes: internal
 * channels use the Windows endpoint volume interface, physical ones use device nodes addressed by
 * the selection word. A setter compares the new value with the cache, writes it, stores it and
 * signals it. The poll feeds what it reads through the same setters, so a change made elsewhere is
 * cached and signalled like a local one. An Error raised while reading ends that pass and goes to
 * failures_, whereas a failed write is reported at once and does not stop the setter.
 */
#include "channel.h"

#include <QQmlEngine>

#include <algorithm>

#include "error.h"
#include "report_error.h"

namespace {

const QString wasapiTitle = QStringLiteral("WASAPI");
const char* const volumeFailure = "Audio endpoint volume was not accessed successfully.";
const char* const digitalVolumeFailure = "Digital volume property was not accessed successfully.";
const char* const muteFailure = "Mute property was not accessed successfully.";
const char* const analogGainFailure = "Analog gain property was not accessed successfully.";
const char* const micFailure = "Mic activation property was not accessed successfully.";
const char* const micGainReadFailure = "Mic gain property was not accessed successfully.";
const char* const micGainWriteFailure = "mic gain property was not accessed successfully.";
const char* const phantomFailure = "Mic phantom property was not accessed successfully.";

// The endpoint's levels count the card's gain scale as 1/65536 dB each: a
// node value v reads as v / 65536 dB. 1.5258789e-5 is exactly 2^-16 as a
// float, so the round trip through decibels is exact.
constexpr float decibelsPerUnit = 1.5258789e-5f;

// Both tests give false for a null device, so a channel built without one becomes Out.
bool isRenderEndpoint(const WasapiDevice* device) { return device && device->isRender(); }
bool isCaptureEndpoint(const WasapiDevice* device) { return device && device->isCapture(); }

}  // namespace

// Direction is taken from the card's side: a render endpoint carries the computer's playback into
// the card, so its internal channel is In and its physical one Out. A capture endpoint is the
// reverse.
Channel::Channel(WasapiDevice* device, bool internal, int number, bool micAvailable, QObject* parent,
                 PollFailures* failures)
    : QObject(parent),
      io_((internal && isRenderEndpoint(device)) || (!internal && isCaptureEndpoint(device)) ? In : Out),
      internal_(internal),
      number_(number),
      type_(device && device->type() == WasapiDevice::AES ? AES : Analog),
      micAvailable_(micAvailable),
      device_(device),
      audioMeter_(new AudioMeter(this)),
      failures_(failures ? failures : &ownFailures_)
{
    try {
        readInitialState();
        failures_->succeeded(this);
        if (internal_) {
            typeName_ = io_ == In ? QStringLiteral("PLAY") : QStringLiteral("REC");
            color_ = QColor(QStringLiteral("#4549ff"));
        } else if (type_ == AES) {
            typeName_ = QStringLiteral("AES");
            color_ = QColor(QStringLiteral("#9e45ff"));
        } else {
            typeName_ = QStringLiteral("ANA");
            color_ = QColor(QStringLiteral("#fb45ff"));
        }
    } catch (const Error& e) {
        // The values not read keep their defaults, and the channel has no
        // name or colour.
        failures_->failed(this, e);
    }
    // Two loops because the signals in one braced list must share a type: these three carry an
    // int, the next three a bool.
    for (auto changed : {&Channel::gainChanged, &Channel::analogGainChanged, &Channel::micGainChanged})
        connect(this, changed, this, &Channel::configChanged);
    for (auto changed : {&Channel::muteChanged, &Channel::micChanged, &Channel::phantomChanged})
        connect(this, changed, this, &Channel::configChanged);
    connect(audioMeter_, &AudioMeter::configChanged, this, &Channel::configChanged);
    // Without this the QML engine could claim a parentless channel handed to it by a method call
    // and garbage-collect it.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

// Callers check has(n) first, which also guarantees device_. The selection word puts an input's
// number in the upper half: input 3 selects 0x30000, output 3 selects 3.
int32_t Channel::read(Node n, const char* failure) const
{
    return device_->readNode(n, selection(), QString::fromLatin1(failure));
}

// Without a device nothing is written, yet the calling setter still stores and signals the value.
void Channel::write(Node n, int32_t value, const char* failure) const
{
    if (device_)
        device_->writeNodeShown(n, selection(), value, QString::fromLatin1(failure));
}

// Needs a device with an endpoint volume; callers test hasVolume() first.
int Channel::readInternalGain() const
{
    IAudioEndpointVolume* volume = device_->endpointVolume();
    float dB = 0;
    // Channels pair up on an endpoint, so number 5 is its channel 1. An endpoint with a single
    // channel uses the master level instead.
    HRESULT hr = device_->channelCount() > 1 ? volume->GetChannelVolumeLevel(UINT(number_ % 2), &dB)
                                             : volume->GetMasterVolumeLevel(&dB);
    if (FAILED(hr))
        throw Error(Severity::Error, wasapiTitle, QString::fromLatin1(volumeFailure));
    // The cast truncates toward zero: -0.01 dB is -655.36 units and becomes -655.
    return int(dB * 65536.0f);
}

// Windows keeps one mute state for the whole endpoint, so the channels sharing a device read the
// same value here, and muting one shows on the others at their next poll.
bool Channel::readInternalMute() const
{
    BOOL muted = FALSE;
    if (FAILED(device_->endpointVolume()->GetMute(&muted)))
        throw Error(Severity::Error, wasapiTitle, QString::fromLatin1(volumeFailure));
    return muted != FALSE;
}

// The call runs before this returns, so the setters' lambdas may capture their locals by
// reference. Without an endpoint volume it does nothing and reports nothing.
void Channel::writeInternal(const std::function<HRESULT(IAudioEndpointVolume*)>& call) const
{
    if (!hasVolume())
        return;
    if (FAILED(call(device_->endpointVolume())))
        reportError(Error(Severity::Error, wasapiTitle, QString::fromLatin1(volumeFailure)));
}

// Fills the fields directly instead of through the setters, so that starting up writes nothing
// back to the card and emits no signals.
void Channel::readInitialState()
{
    if (internal_) {
        if (hasVolume()) {
            gain_ = readInternalGain();  // not clamped: what the card holds
            mute_ = readInternalMute();
        }
        return;
    }
    if (has(Node::ExternalVolume))
        gain_ = read(Node::ExternalVolume, digitalVolumeFailure);
    if (has(Node::ExternalMute))
        mute_ = read(Node::ExternalMute, muteFailure) != 0;
    if (!isAnalogInput())
        return;
    if (micAvailable_) {
        if (has(Node::MicEnabled))
            mic_ = read(Node::MicEnabled, micFailure) != 0;
        // The node counts in steps of ten: a node value of 37 becomes a micGain of 370. setMicGain
        // divides by the same ten.
        if (has(Node::MicPreampGain))
            micGain_ = read(Node::MicPreampGain, micGainReadFailure) * 10;
        if (has(Node::MicPhantom))
            phantom_ = read(Node::MicPhantom, phantomFailure) != 0;
    }
    if (has(Node::AnalogInGain))
        analogGain_ = read(Node::AnalogInGain, analogGainFailure);
}

void Channel::setGain(int gain)
{
    // Clamped before the comparison: 500 becomes 120, and if gain_ is already 120 there is no
    // write and no signal.
    gain = std::clamp(gain, minGain(), maxGain());
    if (gain == gain_)
        return;
    if (internal_) {
        const float dB = float(gain) * decibelsPerUnit;
        const int channel = number_ % 2;
        // The same choice as in readInternalGain; if the two differed, the poll would read back
        // another level than the one written.
        const bool perChannel = device_ && device_->channelCount() > 1;
        writeInternal([&](IAudioEndpointVolume* v) {
            return perChannel ? v->SetChannelVolumeLevel(UINT(channel), dB, nullptr) : v->SetMasterVolumeLevel(dB, nullptr);
        });
    } else {
        write(Node::ExternalVolume, gain, digitalVolumeFailure);
    }
    gain_ = gain;
    emit gainChanged(gain);
}

void Channel::setAnalogGain(int analogGain)
{
    analogGain = std::clamp(analogGain, minAnalogGain(), maxAnalogGain());
    if (analogGain == analogGain_)
        return;
    // Other kinds of channel keep the value in the cache only, so a group can hand the same
    // settings to any channel.
    if (isAnalogInput())
        write(Node::AnalogInGain, analogGain, analogGainFailure);
    analogGain_ = analogGain;
    emit analogGainChanged(analogGain);
}

void Channel::setMicGain(int micGain)
{
    // Integer division drops the last digit on the way to the card: 437 is written as 43, while
    // 437 is what is cached and signalled.
    micGain = std::clamp(micGain, minMicGain(), maxMicGain());
    if (micGain == micGain_)
        return;
    // Only an analog input has a microphone preamplifier: the node reads
    // the input half of the selection, so an output's word would name
    // input 0, and the AES inputs are refused by the card.
    if (isAnalogInput())
        write(Node::MicPreampGain, micGain / 10, micGainWriteFailure);
    micGain_ = micGain;
    emit micGainChanged(micGain);
}

void Channel::setMute(bool mute)
{
    if (mute == mute_)
        return;
    if (internal_)
        writeInternal([&](IAudioEndpointVolume* v) { return v->SetMute(mute ? TRUE : FALSE, nullptr); });
    else
        write(Node::ExternalMute, mute ? 1 : 0, muteFailure);
    mute_ = mute;
    emit muteChanged(mute);
}

void Channel::setMic(bool mic)
{
    if (!isAnalogInput() || !micAvailable_ || mic == mic_)
        return;
    // The phantom supply can only be switched while the microphone input is
    // on: it goes off first, or it would stay on with no way to end it.
    if (!mic)
        setPhantom(false);
    write(Node::MicEnabled, mic ? 1 : 0, micFailure);
    // Changed only after setPhantom has run, because setPhantom returns early once mic_ is false
    // and the supply would not be switched off.
    mic_ = mic;
    emit micChanged(mic);
}

void Channel::setPhantom(bool phantom)
{
    // mic_ becomes true only on an analog input with micAvailable_, so testing it also rules out
    // the channels that have no phantom supply to switch.
    if (!mic_ || internal_ || phantom == phantom_)
        return;
    write(Node::MicPhantom, phantom ? 1 : 0, phantomFailure);
    phantom_ = phantom;
    emit phantomChanged(phantom);
}

// Zero lies inside all three gain ranges, so none of these values is clamped. Going through the
// setters means a setting already at its default costs no write and no signal.
void Channel::reset()
{
    setAnalogGain(0);
    setGain(0);
    setMicGain(0);
    setMute(false);
    setMic(false);
    setPhantom(false);
    audioMeter_->reset();
}

// Catches the Error here so that one failing channel does not break off its caller's poll.
void Channel::wasapiPoll()
{
    try {
        pollValues();
        failures_->succeeded(this);
    } catch (const Error& e) {
        // The rest of this channel's poll waits for the next tick.
        failures_->failed(this, e);
    }
}

void Channel::pollValues()
{
    if (internal_) {
        if (hasVolume()) {
            // The setter clamps the value read and, when the result differs from the cache, also
            // writes it to the endpoint.
            setGain(readInternalGain());
            setMute(readInternalMute());
        }
        return;
    }
    if (has(Node::ExternalVolume))
        setGain(read(Node::ExternalVolume, digitalVolumeFailure));
    if (has(Node::ExternalMute))
        setMute(read(Node::ExternalMute, muteFailure) != 0);
    if (!isAnalogInput())
        return;
    // Must come before the test of mic_ below, so that the branch follows the state just read and
    // not that of the previous poll.
    if (micAvailable_ && has(Node::MicEnabled))
        setMic(read(Node::MicEnabled, micFailure) != 0);
    // With the microphone on, only its gain and phantom are polled; with it off, only the analog
    // gain. The values of the other branch stay as last cached.
    if (mic_) {
        if (has(Node::MicPreampGain))
            setMicGain(read(Node::MicPreampGain, micGainReadFailure) * 10);
        if (has(Node::MicPhantom))
            setPhantom(read(Node::MicPhantom, phantomFailure) != 0);
    } else if (has(Node::AnalogInGain)) {
        setAnalogGain(read(Node::AnalogInGain, analogGainFailure));
    }
}
