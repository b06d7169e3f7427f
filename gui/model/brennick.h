// The ASIO driver's settings of the card family, shared by every card group:
// buffer size, sample format, time-code frame rate, two switches and the
// ranges of ASIO channels. The settings store is the reference: readSettings
// (every tick of the manager's settings timer) takes what the driver or
// another program wrote, and the setters write a change at once.
//
// Store: QSettings of organisation "ASIO", application "ASIO Ostrel\Ostrel 0"
// (the registry key Software\ASIO\ASIO Ostrel\Ostrel 0 on Windows).
#pragma once

#include <QObject>
#include <QSettings>
#include <QStringList>

class Brennick : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList bufferSizeList READ bufferSizeList CONSTANT)
    Q_PROPERTY(QStringList sampleSizeList READ sampleSizeList CONSTANT)
    Q_PROPERTY(QStringList ltcFrameRateList READ ltcFrameRateList CONSTANT)
    Q_PROPERTY(BufferSize bufferSize READ bufferSize WRITE setBufferSize NOTIFY bufferSizeChanged)
    Q_PROPERTY(SampleSize sampleSize READ sampleSize WRITE setSampleSize NOTIFY sampleSizeChanged)
    Q_PROPERTY(LTCFrameRate ltcFrameRate READ ltcFrameRate WRITE setLtcFrameRate NOTIFY ltcFrameRateChanged)
    Q_PROPERTY(bool directControl READ directControl WRITE setDirectControl NOTIFY directControlChanged)
    Q_PROPERTY(bool boostPriority READ boostPriority WRITE setBoostPriority NOTIFY boostPriorityChanged)
    Q_PROPERTY(int nbChannelsIn READ nbChannelsIn CONSTANT)
    Q_PROPERTY(int firstAsioChannelIn READ firstAsioChannelIn WRITE setFirstAsioChannelIn NOTIFY firstAsioChannelInChanged)
    Q_PROPERTY(int lastAsioChannelIn READ lastAsioChannelIn WRITE setLastAsioChannelIn NOTIFY lastAsioChannelInChanged)
    Q_PROPERTY(int nbChannelsOut READ nbChannelsOut CONSTANT)
    Q_PROPERTY(
        int firstAsioChannelOut READ firstAsioChannelOut WRITE setFirstAsioChannelOut NOTIFY firstAsioChannelOutChanged)
    Q_PROPERTY(int lastAsioChannelOut READ lastAsioChannelOut WRITE setLastAsioChannelOut NOTIFY lastAsioChannelOutChanged)

public:
    // Fixed underlying types: the store may hold values outside the
    // enumerators (an unknown buffer size reads as -1), and they are kept.
    enum BufferSize : int {
        Samples24 = 0,
        Samples32,
        Samples48,
        Samples64,
        Samples96,
        Samples128,
        Samples256,
        Samples512,
        Samples1024,
        Samples2048,
        Samples4096,
        Samples8192,
    };
    Q_ENUM(BufferSize)
    enum SampleSize : int { Bits16i = 0, Bits24i, Bits32i };
    Q_ENUM(SampleSize)
    enum LTCFrameRate : int { Frames24 = 0, Frames25, Frames29_98, Frames30 };
    Q_ENUM(LTCFrameRate)

    // nbChannelsIn, nbChannelsOut: the internal (host-stream) input and
    // output channels of the group's first card.
    explicit Brennick(int nbChannelsIn = 0, int nbChannelsOut = 0, QObject* parent = nullptr);

    // The display lists, derived from the enumerator names.
    static QStringList bufferSizeList();
    static QStringList sampleSizeList();
    static QStringList ltcFrameRateList();
    // The number of samples of a buffer size entry; 0 for an index that
    // names none.
    static uint bufferSamples(int index);

    BufferSize bufferSize() const { return bufferSize_; }
    SampleSize sampleSize() const { return sampleSize_; }
    LTCFrameRate ltcFrameRate() const { return ltcFrameRate_; }
    bool directControl() const { return directControl_; }
    bool boostPriority() const { return boostPriority_; }
    int nbChannelsIn() const { return nbChannelsIn_; }
    int firstAsioChannelIn() const { return in_.first; }
    int lastAsioChannelIn() const { return in_.last; }
    int nbChannelsOut() const { return nbChannelsOut_; }
    int firstAsioChannelOut() const { return out_.first; }
    int lastAsioChannelOut() const { return out_.last; }

public slots:
    void readSettings();
    // An index that names no entry of its enumeration changes nothing.
    void setBufferSize(Brennick::BufferSize bufferSize);
    void setSampleSize(Brennick::SampleSize sampleSize);
    void setLtcFrameRate(Brennick::LTCFrameRate ltcFrameRate);
    void setDirectControl(bool directControl);
    void setBoostPriority(bool boostPriority);
    // The store holds first channel and count (last - first + 1).
    void setFirstAsioChannelIn(int first);
    void setLastAsioChannelIn(int last);
    void setFirstAsioChannelOut(int first);
    void setLastAsioChannelOut(int last);

signals:
    void bufferSizeChanged(Brennick::BufferSize bufferSize);
    void sampleSizeChanged(Brennick::SampleSize sampleSize);
    void ltcFrameRateChanged(Brennick::LTCFrameRate ltcFrameRate);
    void directControlChanged(bool directControl);
    void boostPriorityChanged(bool boostPriority);
    void firstAsioChannelInChanged(int first);
    void lastAsioChannelInChanged(int last);
    void firstAsioChannelOutChanged(int first);
    void lastAsioChannelOutChanged(int last);

private:
    // One direction's range: the model's first and last, the store's keys.
    struct Range {
        int first = 0;
        int last = 0;
        const char* firstKey;
        const char* countKey;
    };
    // The re-read of one range from the stored first and count.
    void readRange(Range& range, int storedFirst, int storedCount, void (Brennick::*firstChanged)(int),
                   void (Brennick::*lastChanged)(int));
    void setFirst(Range& range, int first, void (Brennick::*changed)(int));
    void setLast(Range& range, int last, void (Brennick::*changed)(int));
    void write(const char* key, const QVariant& value);

    QSettings settings_;
    BufferSize bufferSize_ = Samples24;
    SampleSize sampleSize_ = Bits24i;
    LTCFrameRate ltcFrameRate_ = Frames24;
    bool directControl_ = false;
    bool boostPriority_ = false;
    int nbChannelsIn_;
    int nbChannelsOut_;
    Range in_{0, 0, "FirstActiveInput", "ActiveInputCount"};
    Range out_{0, 0, "FirstActiveOutput", "ActiveOutputCount"};
};
