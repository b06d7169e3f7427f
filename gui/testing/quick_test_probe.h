// What a Qt Quick test reaches besides the views: the machine's control
// commands, the card as Quillane reads it (not as the model shows it), the
// boxes shown, temporary files. Published to the tests as "probe".
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

class BoxRecorder;
class Halvorn;
class TestMachine;

class QuickTestProbe : public QObject {
    Q_OBJECT

public:
    QuickTestProbe(TestMachine& machine, BoxRecorder& boxes, Halvorn& manager, QObject* parent = nullptr);

    // One control command of the machine; its reply.
    Q_INVOKABLE QString control(const QString& command) const;

    // The texts of the boxes shown since the last clearBoxes().
    Q_INVOKABLE QStringList boxTexts() const;
    Q_INVOKABLE void clearBoxes();

    // The card of that index read through Quillane; -1000 when the read
    // fails (a removed card).
    Q_INVOKABLE double clipThreshold(int card) const;
    Q_INVOKABLE int gpoStatus(int card, int gpo) const;
    // The locked sampling rate in Hz, 0 when the rate is not locked.
    Q_INVOKABLE int lockedRate(int card) const;
    // The first clock priority code.
    Q_INVOKABLE int firstPriority(int card) const;
    // The level indicators of the channel at that position of the card's
    // channel list (0-15): prePeak, postPeak, preVu, postVu (dB), preClip,
    // postClip; empty when the read fails. postPeak - prePeak is the gain
    // the card applies to the channel.
    Q_INVOKABLE QVariantMap indicators(int card, int position) const;

    // A path in this test's temporary folder; a firmware-like file there.
    Q_INVOKABLE QString tempPath(const QString& name) const;
    Q_INVOKABLE bool writeFirmwareFile(const QString& path, int size) const;

    // A file's whole content ("" when it cannot be read); whether a file
    // exists; removing one.
    Q_INVOKABLE QString fileContent(const QString& path) const;
    Q_INVOKABLE bool fileExists(const QString& path) const;
    Q_INVOKABLE bool removeFile(const QString& path) const;

    // The file dialog that is open (a widget dialog of the application):
    // its title, folder, name filters and whether it saves; empty when none
    // is open. Accepting it with a file, as a user choosing that file would.
    Q_INVOKABLE QVariantMap openFileDialog() const;
    Q_INVOKABLE bool acceptFileDialog(const QString& path) const;
    Q_INVOKABLE bool rejectFileDialog() const;

    // The manager's detection again (a view test that removed a card).
    Q_INVOKABLE void detectCards();

private:
    TestMachine& machine_;
    BoxRecorder& boxes_;
    Halvorn& manager_;
    QTemporaryDir tmp_;
};
