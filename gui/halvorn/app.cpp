#include "app.h"

#include <QApplication>
#include <QLockFile>
#include <QQmlApplicationEngine>
#include <QQmlContext>

#include "halvorn.h"
#include "registration.h"
#include "single_instance.h"

// The resources live in a static library: this keeps them linked in.
static void initResources() { Q_INIT_RESOURCE(halvorn); }

QString halvornLockPath() { return instanceLockPath(QStringLiteral("halvorn.lock")); }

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

    QLockFile lock(halvornLockPath());
    if (!takeInstanceLock(lock, QStringLiteral("Halvorn")))
        return 1;
    if (!startEngine(engine, Halvorn::instance()))
        return 1;
    int code = app.exec();
    lock.unlock();
    return code;
}
