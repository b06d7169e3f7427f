// The test player and recorder against a real machine: a sine played out of
// PLAY 1-2 comes back from REC 1-2 through the card's mixer; streams that
// cannot start, are stopped at once or see no buffer events leave nothing
// started; recordings are saved numbered across recorders.
#include "player_recorder_tests.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "audio_card.h"
#include "audio_player_recorder.h"
#include "cards_group.h"
#include "route.h"
#include "sonkra/audio_recording.h"
#include "sonkra/sine_wave_generator.h"
#include "wasapi_device_player.h"
#include "wasapi_device_recorder.h"

using namespace audio;

namespace {

const QString kWasapi = QStringLiteral("WASAPI");

// The process's current directory moved into a fresh folder while it lives.
struct InTemporaryFolder {
    InTemporaryFolder() : previous(QDir::currentPath()) { QDir::setCurrent(folder.path()); }
    ~InTemporaryFolder() { QDir::setCurrent(previous); }
    QTemporaryDir folder;
    QString previous;
};

QStringList lines(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {"missing"};
    return QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

// Waits until every stream served one more buffer (the clock is held, so a
// stream moves only when the test steps it).
bool waitServed(const QList<uint32_t>& before, const QList<WasapiDevice*>& streams)
{
    return QTest::qWaitFor(
        [&] {
            for (int i = 0; i < streams.size(); ++i) {
                auto* p = qobject_cast<WasapiDevicePlayer*>(streams[i]);
                auto* r = qobject_cast<WasapiDeviceRecorder*>(streams[i]);
                if ((p ? p->buffersServed() : r->buffersServed()) <= before[i])
                    return false;
            }
            return true;
        },
        20000);
}

uint32_t served(WasapiDevice* d)
{
    auto* p = qobject_cast<WasapiDevicePlayer*>(d);
    return p ? p->buffersServed() : qobject_cast<WasapiDeviceRecorder*>(d)->buffersServed();
}

}  // namespace

void PlayerRecorderTests::endpointsAndRecordingsInOrder()
{
    DetectedCards d({"k1"});
    AudioPlayerRecorder* apr = d.manager.cardAt(0)->audioPlayerRecorder();
    QVERIFY(apr);
    QCOMPARE(apr->parent(), d.manager.cardAt(0));
    QCOMPARE(apr->nbDevicePlayers(), 2);
    QCOMPARE(apr->nbDeviceRecorders(), 2);
    QCOMPARE(apr->recordings().size(), 4);
    QCOMPARE(apr->recordings().at(2), apr->recorders().at(1)->recordings().at(0));
    for (WasapiDevicePlayer* p : apr->players()) {
        QVERIFY(p->audioGenerator());
        QCOMPARE(p->audioGenerator()->samplingFrequency(), float(p->format()->Format.nSamplesPerSec));
        QCOMPARE(p->audioGenerator()->bitDepth(), 24u);
    }
    // Made by the views' type registration: nothing to drive.
    AudioPlayerRecorder empty;
    QSignalSpy changed(&empty, &AudioPlayerRecorder::playChanged);
    empty.setPlay(true);
    empty.setPlay(true);
    QCOMPARE(changed.count(), 1);
    QVERIFY(empty.play());
    QCOMPARE(empty.nbDevicePlayers(), 0);
    empty.saveSamples();
    QCOMPARE(d.boxes.count(), 0);
}

void PlayerRecorderTests::playedSineComesBackThroughTheCardsMixer()
{
    DetectedCards d({"k1"});
    Card* card = d.manager.cardAt(0);
    Mixer* mixer = card->mixer();
    mixer->reset();
    // Playback 1 and 2 into recording 1 and 2 at 0 dB, nothing else into them.
    for (int j : {Rec1 - 8, Rec1 - 7})
        for (int i = 0; i < mixer->nbChannelsIn(); ++i) {
            mixer->routeAt(i, j)->setActivated(i == Play1 + j - (Rec1 - 8));
            mixer->routeAt(i, j)->setGain(0);
        }
    AudioPlayerRecorder* apr = card->audioPlayerRecorder();
    WasapiDevicePlayer* player = apr->players().at(0);
    WasapiDeviceRecorder* recorder = apr->recorders().at(0);
    QCOMPARE(player->name(), endpointName("PLAY", 0));
    QCOMPARE(recorder->name(), endpointName("REC", 0));
    const uint wanted = 2400;
    apr->setNbRecSamples(wanted);

    QCOMPARE(d.machine.control("clock 0 hold"), QStringLiteral("ok"));
    apr->setRecord(true);
    apr->setPlay(true);
    QCOMPARE(d.boxes.texts(), QStringList());
    QVERIFY(player->isStreamOpen() && recorder->isStreamOpen());
    const UINT32 period = player->periodFrames();
    QVERIFY(period > 0);
    QList<WasapiDevice*> streams;
    for (WasapiDevicePlayer* p : apr->players())
        streams.append(p);
    for (WasapiDeviceRecorder* r : apr->recorders())
        streams.append(r);
    // Enough periods for the stream's start-up silence, the card's delay and
    // the recording.
    const uint steps = 4 + (wanted + period - 1) / period * 2;
    for (uint s = 0; s < steps; ++s) {
        QList<uint32_t> before;
        for (WasapiDevice* w : streams)
            before.append(served(w));
        QCOMPARE(d.machine.control(QStringLiteral("clock 0 step %1").arg(period)), QStringLiteral("ok"));
        QVERIFY2(waitServed(before, streams), qPrintable(QStringLiteral("step %1").arg(s)));
    }
    apr->setPlay(false);
    apr->setRecord(false);
    QCOMPARE(d.machine.control("clock 0 run"), QStringLiteral("ok"));
    QCOMPARE(d.boxes.texts(), QStringList());

    InTemporaryFolder here;
    apr->saveSamples();
    QCOMPARE(d.boxes.texts(), QStringList());
    const QStringList left = lines("Recording 1.txt"), right = lines("Recording 2.txt");
    QCOMPARE(uint(left.size()), wanted);
    QCOMPARE(right, left);  // both channels of a frame carry the same sample

    // The sine starts at 0: its second sample is the first that is not.
    int offset = -1;
    for (int n = 0; n < left.size() && offset < 0; ++n)
        if (left[n].toInt() != 0)
            offset = n - 1;
    QVERIFY2(offset >= 0 && uint(offset) < wanted / 2, qPrintable(QString::number(offset)));
    SineWaveGenerator sine(float(player->format()->Format.nSamplesPerSec), 24);
    int compared = 0;
    for (int n = offset; n < left.size(); ++n, ++compared) {
        const int expected = sine.nextSample();
        // The card's 24-bit path keeps the top 24 bits of a 32-bit sample.
        const int tolerance = player->format()->Format.wBitsPerSample == 32 ? 256 : 0;
        QVERIFY2(std::abs(left[n].toInt() - expected) <= tolerance,
                 qPrintable(QStringLiteral("sample %1: %2, sine %3").arg(n).arg(left[n]).arg(expected)));
    }
    QVERIFY(compared >= int(wanted / 2));
    QCOMPARE(lines("Recording 3.txt").size(), int(wanted));  // REC 3-4 recorded too (silence)
}

void PlayerRecorderTests::stopRightAfterStartLeavesNothingRunning()
{
    DetectedCards d({"k1"});
    AudioPlayerRecorder* apr = d.manager.cardAt(0)->audioPlayerRecorder();
    QSignalSpy play(apr, &AudioPlayerRecorder::playChanged), record(apr, &AudioPlayerRecorder::recordChanged);
    for (int round = 0; round < 3; ++round) {
        apr->setPlay(true);
        apr->setPlay(true);  // nothing more
        apr->setRecord(true);
        apr->setPlay(false);
        apr->setRecord(false);
        for (WasapiDevicePlayer* p : apr->players()) {
            QVERIFY(!p->isRunning());
            QVERIFY(!p->isStreamOpen());
            QVERIFY(p->workerWatcher().future().isFinished());
            QVERIFY(!p->audioClient());
        }
        for (WasapiDeviceRecorder* r : apr->recorders()) {
            QVERIFY(!r->isRunning());
            QVERIFY(!r->isStreamOpen());
            QVERIFY(r->workerWatcher().future().isFinished());
        }
    }
    QCOMPARE(play.count(), 6);
    QCOMPARE(record.count(), 6);
    // Every completion check ran and none failed; the endpoints stream again.
    QSignalSpy ended(apr->players().at(0), &WasapiDevicePlayer::workerEnded);
    apr->setPlay(true);
    QVERIFY(apr->players().at(0)->isStreamOpen());
    apr->setPlay(false);
    QVERIFY(ended.count() == 1 || ended.wait(5000));
    QCOMPARE(ended.at(0).at(0).toBool(), true);
    QCOMPARE(d.boxes.texts(), QStringList());
}

void PlayerRecorderTests::workerWithoutBufferEventsEndsQuietlyAndReleasesItsStream()
{
    DetectedCards d({"k1"});
    AudioPlayerRecorder* apr = d.manager.cardAt(0)->audioPlayerRecorder();
    WasapiDevicePlayer* player = apr->players().at(0);
    WasapiDeviceRecorder* recorder = apr->recorders().at(0);
    QCOMPARE(d.machine.control("clock 0 hold"), QStringLiteral("ok"));
    QSignalSpy playerEnded(player, &WasapiDevicePlayer::workerEnded);
    QSignalSpy recorderEnded(recorder, &WasapiDeviceRecorder::workerEnded);
    apr->setPlay(true);
    apr->setRecord(true);
    QVERIFY(playerEnded.wait(10000));
    QVERIFY(recorderEnded.count() == 1 || recorderEnded.wait(10000));
    QCOMPARE(playerEnded.at(0).at(0).toBool(), true);
    QCOMPARE(recorderEnded.at(0).at(0).toBool(), true);
    QVERIFY(!player->isRunning());
    QVERIFY(!player->isStreamOpen());
    QVERIFY(!recorder->isStreamOpen());
    QCOMPARE(d.boxes.texts(), QStringList());
    // The streams were released: the endpoints open again, at another rate
    // too (no stream of the card holds its rate).
    QCOMPARE(d.machine.control("clock 0 run"), QStringLiteral("ok"));
    apr->setPlay(false);
    apr->setRecord(false);
    apr->setPlay(true);
    QVERIFY(player->isStreamOpen());
    apr->setPlay(false);
    QCOMPARE(d.boxes.texts(), QStringList());
}

void PlayerRecorderTests::streamThatCannotStart_data()
{
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QString>("text");
    QTest::newRow("another rate than the card's running stream") << false << "Audio client could not be initialized.";
    QTest::newRow("endpoint of a removed card")
        << true << "Audio Client interface could not be retrieved from the audio endpoint device.";
}

void PlayerRecorderTests::streamThatCannotStart()
{
    QFETCH(bool, removed);
    QFETCH(QString, text);
    DetectedCards d({k1(false, "00001"), k1(false, "00002")});
    AudioPlayerRecorder* first = d.manager.cardAt(0)->audioPlayerRecorder();
    AudioPlayerRecorder* second = d.manager.cardAt(1)->audioPlayerRecorder();
    WasapiDevicePlayer* failing = first->players().at(1);
    if (removed) {
        QCOMPARE(d.machine.control("remove 0"), QStringLiteral("ok"));
        failing = first->players().at(0);
    } else {
        // PLAY 3-4 asks for 96 kHz while PLAY 1-2 runs at the card's 48 kHz.
        auto* f = static_cast<WAVEFORMATEXTENSIBLE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
        std::memcpy(f, failing->format(), sizeof *f);
        f->Format.nSamplesPerSec = 96000;
        f->Format.nAvgBytesPerSec = f->Format.nBlockAlign * 96000;
        failing->setFormat(f);
    }
    QSignalSpy changed(first, &AudioPlayerRecorder::playChanged);
    first->setPlay(true);
    QVERIFY(first->play());
    QCOMPARE(changed.count(), 1);
    QVERIFY(!failing->isStreamOpen());
    QVERIFY(!failing->isRunning());
    QVERIFY(!failing->audioClient());
    QCOMPARE(d.boxes.count(), removed ? 2 : 1);  // a removed card's both endpoints
    QCOMPARE(d.boxes.texts().at(0), kWasapi + " : " + text);
    if (!removed)
        QVERIFY(first->players().at(0)->isStreamOpen());  // the other player plays
    // The other card is not disturbed.
    second->setPlay(true);
    QVERIFY(second->players().at(0)->isStreamOpen());
    second->setPlay(false);
    first->setPlay(false);
    QCOMPARE(d.boxes.count(), removed ? 2 : 1);
}

void PlayerRecorderTests::recordingFilesNumberedAcrossRecorders()
{
    DetectedCards d({"k1"});
    AudioPlayerRecorder* apr = d.manager.cardAt(0)->audioPlayerRecorder();
    apr->setNbRecSamples(0);  // already 0: nothing changes
    QCOMPARE(apr->recordings().at(0)->nbSamples(), 8192u);
    apr->setNbRecSamples(3);
    for (AudioRecording* r : apr->recordings())
        QCOMPARE(r->nbSamples(), 3u);
    // Recording k of the list holds k + 1, 10 (k + 1), -(k + 1) and a
    // dropped fourth.
    for (int k = 0; k < apr->recordings().size(); ++k)
        for (int s : {k + 1, 10 * (k + 1), -(k + 1), 99})
            apr->recordings().at(k)->addSample(s);
    InTemporaryFolder here;
    apr->saveSamples();
    QCOMPARE(d.boxes.count(), 0);
    for (int k = 0; k < 4; ++k)
        QCOMPARE(lines(QStringLiteral("Recording %1.txt").arg(k + 1)),
                 QStringList({QString::number(k + 1), QString::number(10 * (k + 1)), QString::number(-(k + 1))}));
    QVERIFY(!QFile::exists("Recording 5.txt"));
    // A start resets the recordings; a start while running resets nothing.
    apr->setNbRecSamples(8192);
    QCOMPARE(d.machine.control("clock 0 hold"), QStringLiteral("ok"));
    WasapiDeviceRecorder* second = apr->recorders().at(1);
    auto recorded = [&] {
        std::lock_guard<std::mutex> guard(second->recordingsLock());
        return second->recordings().at(1)->count();
    };
    apr->setRecord(true);
    QCOMPARE(recorded(), 0u);
    const uint32_t before = second->buffersServed();
    QCOMPARE(d.machine.control(QStringLiteral("clock 0 step %1").arg(second->periodFrames())), QStringLiteral("ok"));
    QVERIFY(QTest::qWaitFor([&] { return second->buffersServed() > before; }, 20000));
    const uint captured = recorded();
    QVERIFY(captured > 0);
    second->start();
    QCOMPARE(recorded(), captured);
    apr->setRecord(false);
    QCOMPARE(d.boxes.count(), 0);
}

void PlayerRecorderTests::recordingFolderThatCannotBeWritten()
{
    DetectedCards d({"k1"});
    AudioPlayerRecorder* apr = d.manager.cardAt(0)->audioPlayerRecorder();
    apr->recordings().at(0)->addSample(7);
    InTemporaryFolder here;
    // A folder where the first file should go: it cannot be written.
    QVERIFY(QDir().mkdir("Recording 1.txt"));
    apr->saveSamples();
    QCOMPARE(d.boxes.count(), 1);
    QCOMPARE(d.boxes.texts().at(0),
             QStringLiteral("Recording 1 : Recording 1.txt could not be written in %1.")
                 .arg(QDir::toNativeSeparators(QDir::currentPath())));
    QVERIFY(QFileInfo("Recording 1.txt").isDir());
    QVERIFY(!QFile::exists("Recording 2.txt"));  // the later ones are not written
}

void PlayerRecorderTests::asioChannelCountsAreTheGroupsHostStreams()
{
    DetectedCards d({"k1"});
    Brennick* b = d.manager.groupAt(0)->brennick();
    QCOMPARE(b->nbChannelsIn(), 4);   // playback 1-4
    QCOMPARE(b->nbChannelsOut(), 4);  // recording 1-4
}
