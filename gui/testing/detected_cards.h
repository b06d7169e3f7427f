// A machine with the given cards and a manager that has detected them,
// every box recorded. The manager goes first at the end (it closes the API).
#pragma once

#include <QSignalSpy>
#include <QStringList>

#include "box_recorder.h"
#include "halvorn.h"
#include "test_machine.h"

struct DetectedCards {
    explicit DetectedCards(const QStringList& cards, bool detect = true) : machine(cards)
    {
        if (detect)
            manager.detectCards();
    }
    // Waits until the API poll timer has fired n more times: every card and
    // group was polled n times since the call.
    bool waitPolls(int n)
    {
        QSignalSpy ticks(&manager.apiPollTimer(), &QTimer::timeout);
        for (int waited = 0; ticks.count() < n && waited < 100; ++waited)
            ticks.wait(100);
        return ticks.count() >= n;
    }

    TestMachine machine;
    BoxRecorder boxes;
    Halvorn manager;
};

// The card description of a K1 whose short serial is the five digits given.
inline QString k1(bool mic, const QString& shortSerial)
{
    return QStringLiteral("%1,serial=2318%2").arg(mic ? "k1-mic" : "k1").arg(shortSerial.rightJustified(8, '0'));
}
