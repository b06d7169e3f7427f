#pragma once

#include <QObject>

// The endpoint model's arithmetic, without a card: endpoint names, the
// candidate order and how it is dealt to cards, the channel list order and
// the mixer's hardware input indexes.
class AudioLogicTests : public QObject {
    Q_OBJECT
private slots:
    void endpointNames_data();
    void endpointNames();
    void cardEndpointNames();
    void candidatesSortedWhateverTheirOrder();
    void equalCandidatesNewestFirst();
    void candidatesDealtToCards_data();
    void candidatesDealtToCards();
    void channelListOrder();
    void hardwareInputIndexes();
};
