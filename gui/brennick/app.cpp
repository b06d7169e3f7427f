/*
 * Starts Brennick in a fixed order: application object, engine, instance lock, manager, Halvorn's
 * starter, root document, event loop. The lock is taken before the manager is touched, so a
 * refused second start ends with code 1 without detecting cards. A root document that fails to
 * load ends with the same code.
 */
#include "app.h"

#include <QApplication>
#include <QLockFile>
#include <QQmlApplicationEngine>
#include <QQmlContext>

#include <memory>

#include "common_qml.h"
#include "halvorn.h"
#include "install_location.h"
#include "process_starter.h"
#include "registration.h"
#include "single_instance.h"

// The resources live in a static library: this keeps them linked in.
static void initResources() { Q_INIT_RESOURCE(brennick); }

QString brennickLockPath() { return instanceLockPath(QStringLiteral("brennick.lock")); }

bool startEngine(QQmlApplicationEngine& engine, Halvorn& manager, ProcessStarter& halvornStarter)
{
    initResources();
    initCommonQml();
    engine.rootContext()->setContextProperty(QStringLiteral("version"), QString::fromLatin1(kBrennickVersion));
    engine.rootContext()->setContextProperty(QStringLiteral("qtVersion"), QStringLiteral(QT_VERSION_STR));
    publishSupportAddresses(*engine.rootContext());
    // Connected before load(), which emits objectCreated while it runs. Being queued, detectCards
    // waits for the event loop, so the root window already exists when cards are looked for.
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &manager, &Halvorn::detectCards,
                     Qt::QueuedConnection);
    engine.rootContext()->setContextProperty(QStringLiteral("halvornStarter"), &halvornStarter);
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QString::fromLatin1(kBrennickRootDocument)));
    // load() returns nothing, so an empty list of root objects is the sign of failure.
    return !engine.rootObjects().isEmpty();
}

int runBrennick(int argc, char** argv)
{
    // Qt reads this attribute when the application object is constructed, so it has to come first.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    registerBrennickModule();
    QApplication app(argc, argv);
    // Made after the lock is taken, but outlives the engine whose views
    // reach it; when the entry returns, a Halvorn it started ends with it.
    std::unique_ptr<ProcessStarter> halvornStarter;
    QQmlApplicationEngine engine;

    QLockFile lock(brennickLockPath());
    if (!takeInstanceLock(lock, QStringLiteral("Brennick")))
        return 1;
    Halvorn& manager = Halvorn::instance();
    halvornStarter = std::make_unique<ProcessStarter>(halvornProgramPath(installLocation()));
    if (!startEngine(engine, manager, *halvornStarter))
        return 1;
    int code = app.exec();
    lock.unlock();
    return code;
}
