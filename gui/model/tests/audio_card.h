// What the audio model tests share: a card with sines on its inputs, the
// card's endpoint names, its channels by position, its level indicators
// over a stepped clock.
#pragma once

#include <QString>
#include <QStringList>

#include <array>

#include "detected_cards.h"
#include "quillane/quillane.h"

namespace audio {

// Channel list positions of a K1.
enum Position { Play1 = 0, Ana1In = 4, Ana2In = 5, Aes3In = 6, Ana1Out = 8, Aes3Out = 10, Rec1 = 12 };

inline QString endpointName(const char* direction, int pair, int instance = 1)
{
    QString description = instance > 1 ? QStringLiteral("%1- VELMORA OSTREL").arg(instance) : QStringLiteral("VELMORA OSTREL");
    return QStringLiteral("OSTREL %1 %2-%3 (%4)").arg(direction).arg(2 * pair + 1).arg(2 * pair + 2).arg(description);
}

// A K1 with the microphone option and a -6 dBFS sine on input 0, -12 dBFS on
// inputs 1 and 2; its clock is held so that the tests step it.
inline QString sineCard(bool mic = true, const QString& shortSerial = "01234")
{
    return k1(mic, shortSerial) + ",in0=sine:1000:-6,in1=sine:440:-12,in2=sine:1000:-12";
}

inline Channel* channel(DetectedCards& d, int position, int card = 0)
{
    return d.manager.cardAt(card)->channels().at(position);
}

// The card's 16 indicator records after its clock ran 0.1 s more.
inline std::array<Ostrel::card_channel_indicators_, 16> stepIndicators(DetectedCards& d, int card = 0)
{
    d.machine.control(QStringLiteral("clock %1 step 4800").arg(card));
    std::array<Ostrel::card_channel_indicators_, 16> records{};
    if (d.manager.cardAt(card)->api()->getChannelsIndicators(16, records.data()) != Ostrel::Enum::Success)
        records.fill({});
    return records;
}

// The gain in dB the card applies to a channel, as its indicators show it.
inline float cardGain(const Ostrel::card_channel_indicators_& r) { return r.postPeak - r.prePeak; }

}  // namespace audio
