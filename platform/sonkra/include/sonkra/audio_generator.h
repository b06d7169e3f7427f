// A source of audio samples: signed integer samples of a bit depth at a
// sampling frequency.
#pragma once

#include <QObject>

class AudioGenerator : public QObject {
    Q_OBJECT

public:
    // Bit depths are kept between 2 and 32 (a 32-bit int holds the samples).
    AudioGenerator(float samplingFrequency, uint bitDepth, QObject* parent = nullptr);

    float samplingFrequency() const { return samplingFrequency_; }
    void setSamplingFrequency(float samplingFrequency) { samplingFrequency_ = samplingFrequency; }
    uint bitDepth() const { return bitDepth_; }
    void setBitDepth(uint bitDepth);

    // Starts the signal again from its beginning.
    virtual void reset() {}
    // The next sample, between -2^(bitDepth-1) and 2^(bitDepth-1) - 1.
    virtual int nextSample() = 0;

private:
    float samplingFrequency_;
    uint bitDepth_ = 24;
};
