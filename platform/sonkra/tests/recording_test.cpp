// A recording keeps its first nbSamples samples and saves them one per line.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "sonkra/audio_recording.h"

namespace {

// The marker keeps a file that cannot be opened apart from an empty one, which the empty recording
// below relies on.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

}  // namespace

TEST(AudioRecording, KeepsTheFirstSamplesUpToItsCount)
{
    AudioRecording r(3, nullptr);
    EXPECT_EQ(r.nbSamples(), 3u);
    for (int s : {5, -7, 8388607, 42})
        r.addSample(s);
    EXPECT_EQ(r.count(), 3u);
    EXPECT_TRUE(r.isFull());
    EXPECT_EQ(r.sample(2), 8388607);  // 42 was dropped
    QTemporaryDir dir;
    const QString path = dir.filePath("Recording 1.txt");
    ASSERT_TRUE(r.saveData(path));
    EXPECT_EQ(readAll(path), QByteArray("5\n-7\n8388607\n"));
}

TEST(AudioRecording, ResetAndNewCount)
{
    AudioRecording r(4, nullptr);
    for (int s : {1, 2, 3})
        r.addSample(s);
    r.setNbSamples(2);  // keeps 1 and 2
    EXPECT_EQ(r.count(), 2u);
    // Both places are taken after the cut, so this 9 is dropped and the count stays at 2.
    r.addSample(9);
    EXPECT_EQ(r.count(), 2u);
    // Growing opens one place after the two kept samples. The 3 that was cut off does not come
    // back, so the next sample lands third.
    r.setNbSamples(3);
    r.addSample(9);
    QTemporaryDir dir;
    ASSERT_TRUE(r.saveData(dir.filePath("a.txt")));
    EXPECT_EQ(readAll(dir.filePath("a.txt")), QByteArray("1\n2\n9\n"));

    r.reset();
    EXPECT_EQ(r.count(), 0u);
    EXPECT_EQ(r.nbSamples(), 3u);
    // Saving an empty recording succeeds and replaces the three lines written before with an empty
    // file.
    ASSERT_TRUE(r.saveData(dir.filePath("a.txt")));
    EXPECT_EQ(readAll(dir.filePath("a.txt")), QByteArray());
    r.addSample(-1);
    EXPECT_EQ(r.sample(0), -1);
}

TEST(AudioRecording, FileThatCannotBeWritten)
{
    AudioRecording r(2, nullptr);
    r.addSample(7);
    QTemporaryDir dir;
    // The parent folder does not exist and saveData does not create it.
    EXPECT_FALSE(r.saveData(dir.filePath("no such folder/Recording 1.txt")));
    ASSERT_TRUE(QDir(dir.path()).mkdir("Recording 2.txt"));  // a folder of that name
    EXPECT_FALSE(r.saveData(dir.filePath("Recording 2.txt")));
    // The failed save must leave the folder that holds the name in place.
    EXPECT_TRUE(QFileInfo(dir.filePath("Recording 2.txt")).isDir());
}
