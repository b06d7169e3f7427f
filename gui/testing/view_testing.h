// What the Qt Quick view tests reach from QML, as the context property
// "testing": a machine with cards for the process's manager, the ASIO
// driver's side of the settings store, the program settings, the rendered
// pictures, the recorded boxes and the addresses the views opened.
#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>

#include <memory>

#include "box_recorder.h"

class Halvorn;
class QQmlEngine;
class TestMachine;

class ViewTesting : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString lastOpenedUrl READ lastOpenedUrl NOTIFY urlOpened)
    Q_PROPERTY(int openedUrls READ openedUrls NOTIFY urlOpened)

public:
    // Pictures go to picturesFolder. Opening mailto, http and https
    // addresses is recorded instead of starting another program.
    ViewTesting(Halvorn& manager, const QString& picturesFolder, QObject* parent = nullptr);
    ~ViewTesting() override;

    // The engine whose root context the views read (set for every test file).
    void setEngine(QQmlEngine* engine) { engine_ = engine; }
    QQmlEngine* engine() const { return engine_; }
    Halvorn& manager() const { return manager_; }

    // A machine with these cards ("k1", "k1-mic,serial=N"), the manager's
    // detection run on it; false when the machine did not start. An
    // earlier machine is released first.
    Q_INVOKABLE bool startMachine(const QStringList& cards);
    // The manager's cards released, then the machine stopped.
    Q_INVOKABLE void stopMachine();

    // Waits until the manager's settings timer has fired n more times (each
    // tick re-reads the ASIO store); false when it did not within 5 s.
    Q_INVOKABLE bool waitSettingsTicks(int n = 1);

    // The ASIO store: key "settings" (the Brennick settings) or "errors"
    // (the error counters).
    Q_INVOKABLE void clearAsioStore();
    Q_INVOKABLE bool writeAsDriver(const QString& key, const QStringList& lines);
    Q_INVOKABLE QVariant storedValue(const QString& key, const QString& name) const;

    // A value of the QSettings of organisation and application (the
    // program settings, the install location); re-published as the
    // context properties that come from them.
    Q_INVOKABLE void setSetting(const QString& organisation, const QString& application, const QString& key,
                                const QVariant& value);
    Q_INVOKABLE void removeSetting(const QString& organisation, const QString& application, const QString& key);

    // Writes an executable shell script NAME with this body into a new
    // temporary folder; the folder's path.
    Q_INVOKABLE QString makeProgram(const QString& name, const QString& body);
    Q_INVOKABLE bool fileExists(const QString& path) const;
    Q_INVOKABLE QString readFile(const QString& path) const;

    // Renders the window (a QQuickWindow) and saves it as picturesFolder/
    // name; the path, or an empty text when no frame came or the picture
    // has fewer than three colours (nothing was drawn).
    Q_INVOKABLE QString savePicture(QObject* window, const QString& name);
    // A pixel of the last saved picture (invalid outside it).
    Q_INVOKABLE QColor pictureColor(int x, int y) const;
    Q_INVOKABLE QSize pictureSize() const { return picture_.size(); }

    Q_INVOKABLE int boxCount() const { return boxes_.count(); }
    Q_INVOKABLE QStringList boxTexts() const { return boxes_.texts(); }

    QString lastOpenedUrl() const { return lastOpenedUrl_; }
    int openedUrls() const { return openedUrls_; }

public slots:
    // The desktop's address handler while the tests run.
    void openUrl(const QUrl& url);

signals:
    void urlOpened();

protected:
    // Re-publishes the context properties read from settings (support
    // addresses); a program's tests add their own.
    virtual void republish();

private:
    Halvorn& manager_;
    QString picturesFolder_;
    QQmlEngine* engine_ = nullptr;
    std::unique_ptr<TestMachine> machine_;
    BoxRecorder boxes_;
    QImage picture_;
    QString lastOpenedUrl_;
    int openedUrls_ = 0;
    std::vector<std::unique_ptr<QTemporaryDir>> folders_;
};
