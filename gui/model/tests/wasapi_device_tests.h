/*
 * Declares Qt Test cases as private slots, which the test runner finds and calls.
 */
#pragma once

#include <QObject>

class WasapiDeviceTests : public QObject {
    Q_OBJECT
private slots:
    void endpointsPerCard();
    void endpointsDealtToTheCardsAsked();
    void namedNodesFound();
    void cardWithoutMicrophoneOption();
    void cardWithoutEndpoints();
};
