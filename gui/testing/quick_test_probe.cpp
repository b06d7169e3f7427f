/*
 * Turns calls from QML into reads and actions on a machine, a box recorder and a manager, all held
 * by reference, so they must outlive the probe. Card reads fetch the card's API object through
 * apiOf, and a missing card or a failed call comes back as kReadFailed or an empty map. The dialog
 * calls look for the dialog among the application's top-level widgets each time, so no pointer to
 * it is kept between calls.
 */
#include "quick_test_probe.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>

#include "box_recorder.h"
#include "firmware_file.h"
#include "halvorn.h"
#include "quillane/quillane.h"
#include "test_machine.h"

namespace {

// Kept apart from 0, which gpoStatus returns for off and lockedRate for a rate that is not locked.
constexpr int kReadFailed = -1000;

Ostrel::ICard* apiOf(const Halvorn& manager, int card)
{
    // An index outside the manager's current list gives null, which the card reads turn into their
    // failure result.
    if (card < 0 || card >= manager.nbCards())
        return nullptr;
    return manager.cardAt(card)->api();
}

}  // namespace

QuickTestProbe::QuickTestProbe(TestMachine& machine, BoxRecorder& boxes, Halvorn& manager, QObject* parent)
    : QObject(parent), machine_(machine), boxes_(boxes), manager_(manager)
{
}

QString QuickTestProbe::control(const QString& command) const { return machine_.control(command); }

QStringList QuickTestProbe::boxTexts() const { return boxes_.texts(); }

void QuickTestProbe::clearBoxes() { boxes_.clear(); }

double QuickTestProbe::clipThreshold(int card) const
{
    float dB = 0;
    Ostrel::ICard* api = apiOf(manager_, card);
    if (!api || api->getClipThreshold(&dB) != Ostrel::Enum::Success)
        return kReadFailed;
    return dB;
}

int QuickTestProbe::gpoStatus(int card, int gpo) const
{
    bool on = false;
    Ostrel::ICard* api = apiOf(manager_, card);
    if (!api || api->getGpoStatus(size_t(gpo), &on) != Ostrel::Enum::Success)
        return kReadFailed;
    return on ? 1 : 0;
}

int QuickTestProbe::lockedRate(int card) const
{
    unsigned long rate = 0;
    bool locked = false;
    Ostrel::ICard* api = apiOf(manager_, card);
    if (!api || api->getSamplingRate(&rate, &locked) != Ostrel::Enum::Success)
        return kReadFailed;
    // A rate read as 48000 with locked false still gives 0.
    return locked ? int(rate) : 0;
}

int QuickTestProbe::firstPriority(int card) const
{
    Ostrel::CardClockPriorities_ priorities{};
    Ostrel::ICard* api = apiOf(manager_, card);
    if (!api || api->getClockPrioritiesCode(&priorities) != Ostrel::Enum::Success)
        return kReadFailed;
    return int(priorities.first);
}

QVariantMap QuickTestProbe::indicators(int card, int position) const
{
    constexpr int kRecords = 16;
    Ostrel::card_channel_indicators_ records[kRecords]{};
    Ostrel::ICard* api = apiOf(manager_, card);
    // The position is checked before the call, so 16 fails without reading the card; 0 to 15 pick
    // one record out of the full block.
    if (!api || position < 0 || position >= kRecords ||
        api->getChannelsIndicators(kRecords, records) != Ostrel::Enum::Success)
        return {};
    const Ostrel::card_channel_indicators_& r = records[position];
    return {{"prePeak", r.prePeak}, {"postPeak", r.postPeak}, {"preVu", r.preVu},
            {"postVu", r.postVu},   {"preClip", r.preClip},   {"postClip", r.postClip}};
}

QString QuickTestProbe::tempPath(const QString& name) const { return tmp_.filePath(name); }

// The leading :: picks the free function, which writes a valid header by default; without it the
// member would call itself.
bool QuickTestProbe::writeFirmwareFile(const QString& path, int size) const { return ::writeFirmwareFile(path, size); }

void QuickTestProbe::detectCards() { manager_.detectCards(); }

QString QuickTestProbe::fileContent(const QString& path) const
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool QuickTestProbe::fileExists(const QString& path) const { return QFile::exists(path); }

bool QuickTestProbe::removeFile(const QString& path) const { return QFile::remove(path); }

namespace {

QFileDialog* visibleFileDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

}  // namespace

QVariantMap QuickTestProbe::openFileDialog() const
{
    QFileDialog* d = visibleFileDialog();
    if (!d)
        return {};
    return {{"title", d->windowTitle()},
            {"folder", d->directory().absolutePath()},
            {"nameFilters", d->nameFilters()},
            {"saving", d->acceptMode() == QFileDialog::AcceptSave}};
}

bool QuickTestProbe::acceptFileDialog(const QString& path) const
{
    QFileDialog* d = visibleFileDialog();
    if (!d)
        return false;
    // As a user typing the path in the name field: selectFile leaves a field
    // that has the focus as it is.
    d->selectFile(path);
    // Looked up by the object name Qt's widget dialog gives its name field; when there is none,
    // selectFile alone has set the choice.
    if (auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        edit->setText(path);
    // QFileDialog makes accept() protected while QDialog has it public; the call is virtual, so
    // the file dialog's version still runs.
    static_cast<QDialog*>(d)->accept();  // the file dialog's own accept, as its button
    // True means a dialog was found, not that it closed: accept() can keep it open, for example
    // when a file to open does not exist.
    return true;
}

bool QuickTestProbe::rejectFileDialog() const
{
    QFileDialog* d = visibleFileDialog();
    if (!d)
        return false;
    d->reject();
    return true;
}
