/*
 * Mirrors one mixer cross-point between the card and the model. The constructor reads the start
 * values straight into the fields; later changes, from the user or from wasapiPoll, go through the
 * setters, which write to the card and emit a signal only when the value differs. Read failures go
 * to the PollFailures object given, or to the route's own.
 */
#include "route.h"

#include <QQmlEngine>

#include <algorithm>

#include "error.h"

namespace {

const char* const mixerMuteReadFailure = "Mixer mute property was not accessed successfully.";
const char* const mixerMuteWriteFailure = "Mute property was not accessed successfully.";
const char* const mixerVolumeFailure = "Mixer volume property was not accessed successfully.";

}  // namespace

int Route::hardwareInputIndex(int i, int nbChannelsIn)
{
    // With 8 inputs h is 4: position 0 becomes 4 and position 5 becomes 1. Applying the swap twice
    // gives the position back.
    int h = nbChannelsIn / 2;
    return i < h ? i + h : i - h;
}

Route::Route(int channelInIndex, int channelOutIndex, WasapiDevice* device, QObject* parent, PollFailures* failures)
    : QObject(parent),
      channelInIndex_(channelInIndex),
      channelOutIndex_(channelOutIndex),
      device_(device),
      failures_(failures ? failures : &ownFailures_)
{
    try {
        if (has(Node::MixerMute))
            activated_ = read(Node::MixerMute, mixerMuteReadFailure) == 0;
        if (has(Node::Mixer))
            gain_ = read(Node::Mixer, mixerVolumeFailure);  // not clamped: what the card holds
        failures_->succeeded(this);
    } catch (const Error& e) {
        failures_->failed(this, e);
    }
    connect(this, &Route::activatedChanged, this, &Route::configChanged);
    connect(this, &Route::gainChanged, this, &Route::configChanged);
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

int32_t Route::read(Node n, const char* failure) const
{
    // Needs a device: callers ask has() first, which is false for a null one.
    return device_->readNode(n, selection(), QString::fromLatin1(failure));
}

void Route::write(Node n, int32_t value, const char* failure) const
{
    if (device_)
        device_->writeNodeShown(n, selection(), value, QString::fromLatin1(failure));
}

void Route::setAvailable(bool available)
{
    if (available == available_)
        return;
    // The signal is cut while the route still counts as available, so activatedChanged comes
    // before availableChanged.
    if (!available)
        setActivated(false);
    available_ = available;
    emit availableChanged(available);
}

void Route::setActivated(bool activated)
{
    if (activated == activated_)
        return;
    // The node holds a mute, the reverse of activated: 0 lets the signal pass, 1 cuts it.
    write(Node::MixerMute, activated ? 0 : 1, mixerMuteWriteFailure);
    activated_ = activated;
    emit activatedChanged(activated);
}

void Route::setGain(int gain)
{
    gain = std::clamp(gain, minGain(), maxGain());
    if (gain == gain_)
        return;
    // A cut cross-point keeps the card's own gain until it is activated.
    if (activated_)
        write(Node::Mixer, gain, mixerVolumeFailure);
    gain_ = gain;
    emit gainChanged(gain);
}

void Route::wasapiPoll()
{
    try {
        // A failed read leaves the try block at once, so the gain is not read and the failure
        // streak is not ended.
        if (has(Node::MixerMute))
            setActivated(read(Node::MixerMute, mixerMuteReadFailure) == 0);
        if (has(Node::Mixer))
            setGain(read(Node::Mixer, mixerVolumeFailure));
        failures_->succeeded(this);
    } catch (const Error& e) {
        failures_->failed(this, e);
    }
}
