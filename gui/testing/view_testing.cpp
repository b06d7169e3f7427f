/*
 * Lets QML tests swap the simulated machine under a manager that lives on, edit stored settings,
 * and inspect what the views painted or opened. Starting a machine releases the previous one
 * first, and the destructor goes the same way, so the manager must outlive this object. Settings
 * changes are followed by republish, which refreshes the context properties once an engine is set.
 * The last rendered picture is kept, so colour queries refer to the latest savePicture call.
 */
#include "view_testing.h"

#include <QDesktopServices>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>

#include "asio_store.h"
#include "common_qml.h"
#include "halvorn.h"
#include "test_machine.h"
#include "window_picture.h"

namespace {

AsioStore::Key asioKey(const QString& key)
{
    // Any text other than "errors", a misspelt one included, selects the settings key.
    return key == QLatin1String("errors") ? AsioStore::Key::Errors : AsioStore::Key::Settings;
}

// Fewer than three colours: a window that painted nothing but its
// background (and perhaps one border).
bool drewSomething(const QImage& picture)
{
    // Every second pixel of every second row is sampled, up to the third colour: a 4 by 4 picture
    // has at most four pixels read, at x and y of 0 and 2.
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2) {
            colours.insert(picture.pixel(x, y));
            if (colours.size() >= 3)
                return true;
        }
    return false;
}

}  // namespace

ViewTesting::ViewTesting(Halvorn& manager, const QString& picturesFolder, QObject* parent)
    : QObject(parent), manager_(manager), picturesFolder_(picturesFolder)
{
    // The slot is given by name as text, so renaming openUrl would break this without a compile
    // error.
    for (const char* scheme : {"mailto", "http", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "openUrl");
}

ViewTesting::~ViewTesting()
{
    for (const char* scheme : {"mailto", "http", "https"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    stopMachine();
}

bool ViewTesting::startMachine(const QStringList& cards)
{
    // The old machine must be gone before the new one is built: its destructor unsets the socket
    // variable, and assigning over it would run that destructor last, wiping the new path.
    stopMachine();
    machine_ = std::make_unique<TestMachine>(cards);
    if (!machine_->ready())
        return false;
    manager_.detectCards();
    return true;
}

void ViewTesting::stopMachine()
{
    manager_.releaseCards();
    machine_.reset();
}

bool ViewTesting::waitSettingsTicks(int n)
{
    QSignalSpy ticks(&manager_.settingsTimer(), &QTimer::timeout);
    // Each round ends at a tick or after 100 ms, so a tick arriving after 250 ms is seen in the
    // third round.
    for (int waited = 0; ticks.count() < n && waited < 50; ++waited)
        ticks.wait(100);
    return ticks.count() >= n;
}

void ViewTesting::clearAsioStore() { AsioStore::clear(); }

bool ViewTesting::writeAsDriver(const QString& key, const QStringList& lines)
{
    return AsioStore::writeAsDriver(asioKey(key), lines);
}

QVariant ViewTesting::storedValue(const QString& key, const QString& name) const
{
    return AsioStore::value(asioKey(key), name);
}

void ViewTesting::setSetting(const QString& organisation, const QString& application, const QString& key,
                             const QVariant& value)
{
    // The temporary QSettings is destroyed at the end of this statement, so the change is written
    // before republish reads the settings.
    QSettings(organisation, application).setValue(key, value);
    republish();
}

void ViewTesting::removeSetting(const QString& organisation, const QString& application, const QString& key)
{
    QSettings(organisation, application).remove(key);
    republish();
}

void ViewTesting::republish()
{
    if (engine_)
        publishSupportAddresses(*engine_->rootContext());
}

QString ViewTesting::makeProgram(const QString& name, const QString& body)
{
    auto folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid())
        return {};
    QFile f(folder->filePath(name));
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write("#!/bin/sh\n" + body.toUtf8() + '\n');
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The path is copied first because folder is null after the move. folders_ then keeps the
    // directory on disk, as QTemporaryDir removes it when destroyed.
    QString path = folder->path();
    folders_.push_back(std::move(folder));
    return path;
}

bool ViewTesting::fileExists(const QString& path) const { return QFile::exists(path); }

QString ViewTesting::readFile(const QString& path) const
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString ViewTesting::savePicture(QObject* window, const QString& name)
{
    auto* quickWindow = qobject_cast<QQuickWindow*>(window);
    // The kept picture is replaced even when this call goes on to fail, so pictureColor may then
    // return invalid colours.
    picture_ = quickWindow ? gui_testing::renderedPicture(quickWindow) : QImage();
    if (picture_.isNull() || !drewSomething(picture_))
        return {};
    return gui_testing::savePicture(picture_, picturesFolder_, name);
}

QColor ViewTesting::pictureColor(int x, int y) const
{
    return picture_.valid(x, y) ? picture_.pixelColor(x, y) : QColor();
}

void ViewTesting::openUrl(const QUrl& url)
{
    // As the user's mail program reads it: every escape decoded.
    lastOpenedUrl_ = QUrl::fromPercentEncoding(url.toEncoded());
    // Both values are set before the signal, because the two properties share it and bindings read
    // them again when it fires.
    ++openedUrls_;
    emit urlOpened();
}
