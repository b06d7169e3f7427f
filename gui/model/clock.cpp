/*
 * Mirrors the card's clock: the state of each sync source, the source in use, the one given
 * priority and the sampling rate as an enum entry. The constructor fills the lists and reads the
 * start values, raising Error if the card cannot be read. Later, apiPoll reads the same values
 * again and passes them through the setters, which signal only what changed. Rates are derived
 * from the enumerators' names, so the enum, the list of rate names and the matching of measured
 * rates stay in step.
 */
#include "clock.h"

#include <QMetaEnum>

#include "quillane/quillane.h"
#include "report_error.h"

namespace {

QString entryName(Clock::InternalSamplingRate entry)
{
    return QString::fromLatin1(QMetaEnum::fromType<Clock::InternalSamplingRate>().valueToKey(entry));
}

Error apiError(const char* title) { return Error(Severity::Error, QString::fromLatin1(title), Kind::ApiFailure); }

}  // namespace

// Cuts the number out of the enumerator's name by dropping two characters at each end: "Fs11025Hz"
// gives "11025". New entries must follow that pattern and stand before Application; anything
// outside the fixed rates gives 0.
uint32_t Clock::entryRate(InternalSamplingRate entry)
{
    if (entry < Fs11025Hz || entry >= Application)
        return 0;
    QString name = entryName(entry);
    return name.mid(2, name.size() - 4).toUInt();
}

int Clock::matchingEntry(uint32_t hz)
{
    for (int i = Fs11025Hz; i < Application; ++i) {
        uint32_t rate = entryRate(InternalSamplingRate(i));
        // Accepts a measured rate up to 2 Hz off the nominal one: 11023 to 11027 match Fs11025Hz,
        // 11022 does not.
        if (hz > rate - 3 && hz < rate + 3)
            return i;
    }
    return -1;
}

Clock::Clock(Ostrel::ICard* api, QObject* parent, PollFailures* failures)
    : QObject(parent), api_(api), failures_(failures ? failures : &ownFailures_)
{
    // Queued connections, spies and the views see the index by its type name.
    static const int registered = qRegisterMetaType<Clock::InternalSamplingRate>("Clock::InternalSamplingRate");
    (void)registered;
    // Steps through the enum by value, so the sources stand in enum order; readStates relies on
    // that order.
    for (int t = SyncSource::Word_Clock; t <= SyncSource::Internal; ++t) {
        sources_.append(new SyncSource(SyncSource::Type(t), this));
        sourcesList_.append(sources_.last()->name());
    }
    for (int i = Fs11025Hz; i < Application; ++i)
        ratesList_.append(QStringLiteral("%1 Hz").arg(entryRate(InternalSamplingRate(i))));
    ratesList_.append(entryName(Application));

    if (!api_)
        throw Error(Severity::Fatal, QStringLiteral("Clock"), QStringLiteral("Ostrel API was not accessed successfully."));
    // Nothing is connected yet, so the start values are taken without caring
    // for the signals the setters emit.
    readStates(false);
    // Reads sources_, so it has to come after the loop that fills them. It may be null.
    prioritized_ = firstPriority();
    unsigned long rate = 0;
    bool locked = false;
    if (api_->getSamplingRate(&rate, &locked) != Ostrel::Enum::Success)
        throw apiError("Reading sampling rate");
    // An unlocked rate means that applications choose it, hence the Application entry. A locked
    // rate that matches no entry leaves rateIndex_ at its default.
    if (!locked)
        rateIndex_ = Application;
    else if (int entry = matchingEntry(uint32_t(rate)); entry >= 0)
        rateIndex_ = InternalSamplingRate(entry);

    connect(this, &Clock::prioritizedSourceChanged, this, &Clock::configChanged);
    connect(this, &Clock::internalSamplingRateIndexChanged, this, &Clock::configChanged);
}

SyncSource* Clock::sourceAt(int index) const
{
    if (index < 0 || index >= sources_.size())
        throw Error(Severity::Error, QStringLiteral("Clock source %1 access").arg(index + 1), Kind::OutOfRange);
    return sources_[index];
}

SyncSource* Clock::source(int sourceIndex)
{
    try {
        return sourceAt(sourceIndex);
    } catch (const Error& e) {
        reportError(e);
        return nullptr;
    }
}

SyncSource* Clock::sourceFromType(SyncSource::Type type) const
{
    for (SyncSource* s : sources_)
        if (s->type() == type)
            return s;
    return nullptr;
}

// With publish false the current source is stored silently, as the constructor needs; with true it
// goes through setCurrentSource, which signals a change.
void Clock::readStates(bool publish)
{
    Ostrel::CardClockStates_ states{};
    if (api_->getCardClockStates(&states) != Ostrel::Enum::Success)
        throw apiError("Getting clock states");
    // States are paired with sources by position, so reordering sources_ would give each source
    // another one's state.
    for (int i = 0; i < sources_.size(); ++i) {
        sources_[i]->setAvailable(states.syncSource[i].available);
        sources_[i]->setLocked(states.syncSource[i].locked);
        sources_[i]->setSamplingRate(states.syncSource[i].frequency);
    }
    // The range is checked before the cast, so a code beyond the known sources gives no current
    // source.
    SyncSource* current = states.currentClock <= uint32_t(SyncSource::Internal)
                              ? sourceFromType(SyncSource::Type(states.currentClock))
                              : nullptr;
    if (publish)
        setCurrentSource(current);
    else
        current_ = current;
}

// Gives null when the first priority's code lies beyond Internal; apiPoll then leaves the
// prioritized source as it was.
SyncSource* Clock::firstPriority() const
{
    Ostrel::CardClockPriorities_ priorities{};
    if (api_->getClockPrioritiesCode(&priorities) != Ostrel::Enum::Success)
        throw apiError("Getting clock priorities");
    return priorities.first <= SyncSource::Internal ? sourceFromType(SyncSource::Type(priorities.first)) : nullptr;
}

void Clock::setCurrentSource(SyncSource* source)
{
    if (source == current_)
        return;
    current_ = source;
    emit currentSourceChanged(source);
}

void Clock::setPrioritizedSource(SyncSource* source)
{
    if (source == prioritized_ || !source)
        return;
    // The chosen source first; the two lower priorities "none".
    Ostrel::CardClockPriorities_ priorities{uint8_t(source->type()), uint8_t(Ostrel::Enum::PriorityNone),
                                            uint8_t(Ostrel::Enum::PriorityNone)};
    // A refusal is reported, but the choice is still stored and signalled; the next poll that
    // reads a different first priority replaces it.
    if (api_->setClockPriorities(priorities) != Ostrel::Enum::Success)
        reportError(apiError("Setting clock priorities"));
    prioritized_ = source;
    emit prioritizedSourceChanged(source);
}

void Clock::storeIndex(InternalSamplingRate index)
{
    rateIndex_ = index;
    emit internalSamplingRateIndexChanged(index);
}

void Clock::setInternalSamplingRateIndex(Clock::InternalSamplingRate index)
{
    if (index == rateIndex_)
        return;
    if (index < Fs11025Hz || index > Application) {
        reportError(Error(Severity::Error, QStringLiteral("Sampling rate %1 access").arg(int(index) + 1), Kind::OutOfRange));
        return;
    }
    if (index == Application) {
        if (api_->unlockSamplingRate() != Ostrel::Enum::Success)
            reportError(apiError("Unlocking sampling rate."));
        storeIndex(Application);
        return;
    }
    // After a refusal the code goes on, so that the rate actually in force is read back and shown.
    if (api_->lockSamplingRate(entryRate(index)) != Ostrel::Enum::Success)
        reportError(apiError("Sampling rate cannot be changed while card is operated."));
    unsigned long rate = 0;
    bool locked = false;
    if (api_->getSamplingRate(&rate, &locked) != Ostrel::Enum::Success) {
        reportError(apiError("Reading sampling rate"));
        // With no rate to read back, the requested entry is taken as it is.
        storeIndex(index);
        return;
    }
    int entry = matchingEntry(uint32_t(rate));
    // Emitted even when the index did not change: the views put their
    // selector back on it when the card refused the rate.
    storeIndex(!locked ? Application : entry >= 0 ? InternalSamplingRate(entry) : index);
}

// An Error from any of the three reads skips the rest of this poll and goes to the failure record;
// what was set before it stays.
void Clock::apiPoll()
{
    try {
        // A first priority that differs from the stored one goes through the setter, which also
        // writes it back with the two lower priorities set to none.
        if (SyncSource* first = firstPriority())
            setPrioritizedSource(first);
        readStates(true);
        unsigned long rate = 0;
        bool locked = false;
        if (api_->getSamplingRate(&rate, &locked) != Ostrel::Enum::Success)
            throw apiError("Reading sampling rate");
        // The setter returns at once while the entry is unchanged, so a steady rate causes no lock
        // or unlock call. A locked rate without an entry leaves the index alone.
        if (!locked)
            setInternalSamplingRateIndex(Application);
        else if (int entry = matchingEntry(uint32_t(rate)); entry >= 0)
            setInternalSamplingRateIndex(InternalSamplingRate(entry));
        failures_->succeeded(this);
    } catch (const Error& e) {
        failures_->failed(this, e);
    }
}
