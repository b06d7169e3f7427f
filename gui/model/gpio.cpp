/*
 * Mirrors one input or output of a card in a bool. The constructor and the poll both read through
 * readState(), which throws when the API call fails: the constructor lets the error out, while
 * apiPoll() hands it to the failure record and keeps the last state. A polled value then goes
 * through setActivated(), the same path as a change made by the user.
 */
#include "gpio.h"

#include "quillane/quillane.h"
#include "report_error.h"

Gpio::Gpio(Ostrel::ICard* api, IO io, int index, QObject* parent, PollFailures* failures)
    : QObject(parent), api_(api), io_(io), index_(index), failures_(failures ? failures : &ownFailures_)
{
    if (!api_)
        throw Error(Severity::Fatal, QStringLiteral("GPIO"), QStringLiteral("Ostrel API was not accessed successfully."));
    activated_ = readState();
    connect(this, &Gpio::activatedChanged, this, &Gpio::configChanged);
    connect(this, &Gpio::descriptionChanged, this, &Gpio::configChanged);
}

bool Gpio::readState() const
{
    bool on = false;
    Ostrel::Enum::OstrelErrorCode_ rc = io_ == Out ? api_->getGpoStatus(size_t(index_), &on) : api_->getGpiStatus(size_t(index_), &on);
    if (rc != Ostrel::Enum::Success)
        throw Error(Severity::Error, io_ == Out ? QStringLiteral("Getting gpo status") : QStringLiteral("Getting gpi status"),
                    Kind::ApiFailure);
    return on;
}

void Gpio::apiPoll()
{
    bool on = false;
    try {
        on = readState();
    } catch (const Error& e) {
        failures_->failed(this, e);
        return;
    }
    failures_->succeeded(this);
    // An output whose state changed on the card also takes the setter's write path, so the value
    // just read is written back.
    setActivated(on);
}

void Gpio::setActivated(bool activated)
{
    // An unchanged state ends here, so a steady poll neither writes nor emits.
    if (activated == activated_)
        return;
    if (io_ == Out && api_->setGpoStatus(size_t(index_), activated) != Ostrel::Enum::Success)
        reportError(Error(Severity::Error, QStringLiteral("Setting gpo status"), Kind::ApiFailure));
    activated_ = activated;
    emit activatedChanged(activated);
}

void Gpio::setDescription(const QString& description)
{
    if (description == description_)
        return;
    description_ = description;
    emit descriptionChanged(description);
}
