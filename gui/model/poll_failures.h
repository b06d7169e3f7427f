// Failures of one card's periodic polls, shown once per failure streak.
//
// Every poll of a card (its GPIOs, its clip threshold and meters, its
// group's clock) fails on every 100 ms tick while the card is gone or its
// driver refuses. Reporting each would open a new modal box ten times a
// second, nested inside the previous one. So a failure is shown only when
// no poll of the same card is failing already; a poll that succeeds again
// ends its own streak, and once every streak has ended the next failure is
// shown again.
#pragma once

#include <QSet>

#include "error.h"

class PollFailures {
public:
    // poller: the object whose poll failed (a Gpio, a Card, a Clock).
    void failed(const void* poller, const Error& e);
    void succeeded(const void* poller) { failing_.remove(poller); }
    bool isFailing() const { return !failing_.isEmpty(); }

private:
    QSet<const void*> failing_;
};
