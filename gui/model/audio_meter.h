// The level display state of one channel, filled by the card's API poll
// from the card's level indicators.
#pragma once

#include <QObject>
#include <QStringList>

namespace Ostrel {
struct card_channel_indicators_;
}

class AudioMeter : public QObject {
    Q_OBJECT
    Q_PROPERTY(Type type READ type WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(QStringList typeList READ typeList CONSTANT)
    Q_PROPERTY(bool isPostGain READ isPostGain WRITE setIsPostGain NOTIFY isPostGainChanged)
    Q_PROPERTY(int minLevel READ minLevel CONSTANT)
    Q_PROPERTY(int maxLevel READ maxLevel CONSTANT)
    Q_PROPERTY(int level READ level WRITE setLevel NOTIFY levelChanged)
    Q_PROPERTY(bool isClipping READ isClipping WRITE setIsClipping NOTIFY isClippingChanged)

public:
    enum Type { Peak_Programme_Meter = 0, VU_Meter = 1 };
    Q_ENUM(Type)

    explicit AudioMeter(QObject* parent = nullptr);

    Type type() const { return type_; }
    // The enumeration's key names with blanks for underscores.
    QStringList typeList() const;
    bool isPostGain() const { return isPostGain_; }
    int minLevel() const { return -920; }
    int maxLevel() const { return 0; }
    int level() const { return level_; }
    bool isClipping() const { return isClipping_; }

    // Shows one indicator record: the post- or pre-gain set, the VU or
    // peak level in tenths of a decibel (truncated, not clamped), the clip
    // flag.
    void show(const Ostrel::card_channel_indicators_& record);
    // Back to peak programme levels after gain.
    void reset();

public slots:
    void setType(AudioMeter::Type type);
    void setIsPostGain(bool isPostGain);
    void setLevel(int level);
    void setIsClipping(bool isClipping);

signals:
    void typeChanged(AudioMeter::Type type);
    void isPostGainChanged(bool isPostGain);
    void levelChanged(int level);
    void isClippingChanged(bool isClipping);
    void configChanged();

private:
    Type type_ = Peak_Programme_Meter;
    bool isPostGain_ = true;
    int level_ = -920;
    bool isClipping_ = false;
};
