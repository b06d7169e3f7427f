#include "app.h"

#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QQmlApplicationEngine>
#include <QQmlContext>

#include "halvorn.h"
#include "message_box.h"
#include "registration.h"

// The resources live in a static library: this keeps them linked in.
static void initResources() { Q_INIT_RESOURCE(halvorn); }

QString halvornLockPath() { return QDir::temp().filePath(QStringLiteral("halvorn.lock")); }

bool startEngine(QQmlApplicationEngine& engine, Halvorn& manager)
{
    initResources();
    engine.rootContext()->setContextProperty(QStringLiteral("version"), QString::fromLatin1(kHalvornVersion));
    // The session's unsaved mark follows manager.configChanged once the
    // session model exists.
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &manager, &Halvorn::detectCards,
                     Qt::QueuedConnection);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &manager, &Halvorn::releaseCards);
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QString::fromLatin1(kRootDocument)));
    return !engine.rootObjects().isEmpty();
}

int runHalvorn(int argc, char** argv)
{
    registerHalvornModule();
    QApplication app(argc, argv);
    QQmlApplicationEngine engine;

    // A lock whose holder no longer runs is stale and taken over (QLockFile
    // checks the holder's process id). Its age never counts: Halvorn holds
    // the lock for as long as it runs.
    QLockFile lock(halvornLockPath());
    lock.setStaleLockTime(0);
    if (!lock.tryLock(100)) {
        showMessageBox({QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("Halvorn is already running.")});
        return 1;
    }
    if (!startEngine(engine, Halvorn::instance()))
        return 1;
    int code = app.exec();
    lock.unlock();
    return code;
}
