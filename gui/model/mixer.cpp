/*
 * Sorts a card's channels into inputs and outputs and builds a route for each pair of them. The
 * position in those two lists is the index used throughout, for channels and for the route table
 * alike. The "At" accessors throw when out of range, and the slots for the views wrap them, report
 * the error and return null. Polling goes to the routes, whose changes are passed on as
 * configChanged.
 */
#include "mixer.h"

#include <QQmlEngine>

#include "error.h"
#include "report_error.h"

namespace {

// The title holds a %1 that receives the position counted from 1, so index 4 is reported as 5.
Error outOfRange(const char* title, int index)
{
    return Error(Severity::Error, QString::fromLatin1(title).arg(index + 1), Kind::OutOfRange);
}

}  // namespace

Mixer::Mixer(const QVector<Channel*>& channels, QObject* parent, PollFailures* failures) : QObject(parent)
{
    connect(this, &Mixer::modeChanged, this, &Mixer::configChanged);
    // Appending keeps the card's order within each direction, and that order fixes the indices.
    for (Channel* c : channels)
        (c->io() == Channel::In ? channelsIn_ : channelsOut_).append(c);
    // Without inputs there is no device to take, but nIn is then 0 and no route is built.
    WasapiDevice* device = channelsIn_.isEmpty() ? nullptr : channelsIn_.first()->device();
    const int nIn = nbChannelsIn(), nOut = nbChannelsOut();
    routes_.resize(nIn);
    for (int i = 0; i < nIn; ++i) {
        routes_[i].reserve(nOut);
        for (int j = 0; j < nOut; ++j) {
            // The route gets the hardware's input index, while routes_ stays indexed by list
            // position i; use routeAt() positions when looking one up.
            auto* r = new Route(Route::hardwareInputIndex(i, nIn), j, device, this, failures);
            connect(r, &Route::configChanged, this, &Mixer::configChanged);
            routes_[i].append(r);
        }
    }
    connect(this, &Mixer::reducedMatrixChanged, this, &Mixer::configChanged);
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

Channel* Mixer::channelInAt(int index) const
{
    if (index < 0 || index >= nbChannelsIn())
        throw outOfRange("Mixer channel in %1 access", index);
    return channelsIn_[index];
}

Channel* Mixer::channelOutAt(int index) const
{
    if (index < 0 || index >= nbChannelsOut())
        throw outOfRange("Mixer channel out %1 access", index);
    return channelsOut_[index];
}

Route* Mixer::routeAt(int channelInIndex, int channelOutIndex) const
{
    // The input is checked first, so when both indices are out of range the error names the input.
    if (channelInIndex < 0 || channelInIndex >= nbChannelsIn())
        throw outOfRange("Mixer channel in %1 access", channelInIndex);
    if (channelOutIndex < 0 || channelOutIndex >= nbChannelsOut())
        throw outOfRange("Mixer channel out %1 access", channelOutIndex);
    return routes_[channelInIndex][channelOutIndex];
}

Channel* Mixer::channelIn(int index)
{
    try {
        return channelInAt(index);
    } catch (const Error& e) {
        reportError(e);
        return nullptr;
    }
}

Channel* Mixer::channelOut(int index)
{
    try {
        return channelOutAt(index);
    } catch (const Error& e) {
        reportError(e);
        return nullptr;
    }
}

Route* Mixer::route(int channelInIndex, int channelOutIndex)
{
    try {
        return routeAt(channelInIndex, channelOutIndex);
    } catch (const Error& e) {
        reportError(e);
        return nullptr;
    }
}

void Mixer::setMode(Mixer::Mode mode)
{
    if (mode == mode_)
        return;
    mode_ = mode;
    emit modeChanged(mode);
}

void Mixer::setReducedMatrix(bool reducedMatrix)
{
    if (reducedMatrix == reducedMatrix_)
        return;
    reducedMatrix_ = reducedMatrix;
    emit reducedMatrixChanged(reducedMatrix);
}

void Mixer::reset()
{
    for (Channel* c : channelsIn_)
        c->reset();
    for (Channel* c : channelsOut_)
        c->reset();
    for (int i = 0; i < nbChannelsIn(); ++i)
        for (int j = 0; j < nbChannelsOut(); ++j) {
            // With 4 inputs and 2 outputs, cross-points (0,0) and (1,1) are activated and inputs 2
            // and 3 reach no output.
            routes_[i][j]->setActivated(i == j);
            // Cut cross-points get gain 0 as well, so one activated later does not bring back an
            // old gain.
            routes_[i][j]->setGain(0);
        }
    // The mode is left as the user set it.
    setReducedMatrix(false);
}

void Mixer::wasapiPoll()
{
    // Polls the routes alone; the channels are not polled from here.
    for (const QVector<Route*>& row : routes_)
        for (Route* r : row)
            r->wasapiPoll();
}
