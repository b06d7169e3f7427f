// The samples of one channel, up to a sample count: the first nbSamples
// samples after a reset are kept, later ones are dropped (the recording is
// full). Storage for the count is reserved up front, so adding a sample
// never allocates.
//
// Not synchronised: the one who records and the one who saves or resizes
// must not run at once.
#pragma once

#include <QObject>
#include <QString>

#include <vector>

class AudioRecording : public QObject {
    Q_OBJECT

public:
    explicit AudioRecording(uint nbSamples, QObject* parent = nullptr);

    uint nbSamples() const { return uint(samples_.size()); }
    // A smaller count keeps the first samples recorded; a larger one makes
    // room for more.
    void setNbSamples(uint nbSamples);
    // The samples recorded since the last reset.
    uint count() const { return count_; }
    bool isFull() const { return count_ == samples_.size(); }
    int sample(uint index) const { return index < count_ ? samples_[index] : 0; }

    // Dropped when the recording is full.
    void addSample(int sample);
    // Empties the recording (the count stays).
    void reset() { count_ = 0; }
    // Writes the recorded samples to the file, one decimal number per line
    // ("\n" after each), nothing for an empty recording. The file is
    // replaced only once complete; false when it could not be written (a
    // previous file of that name is then left as it was).
    bool saveData(const QString& fileName) const;

private:
    std::vector<int> samples_;
    uint count_ = 0;
};
