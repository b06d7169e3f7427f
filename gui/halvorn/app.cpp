/*
 * Starts Halvorn: QML types, application, engine, instance lock, then the root document and the
 * event loop. The lock comes before the manager and the session are used, so a refused second
 * start returns 1 without touching them. Cards are detected once the loop runs and released as it
 * ends.
 */
#include "app.h"

#include <QApplication>
#include <QLockFile>
#include <QQmlApplicationEngine>
#include <QQmlContext>

#include "common_qml.h"
#include "halvorn.h"
#include "registration.h"
#include "session.h"
#include "single_instance.h"

// The resources live in a static library: this keeps them linked in.
static void initResources() { Q_INIT_RESOURCE(halvorn); }

QString halvornLockPath() { return instanceLockPath(QStringLiteral("halvorn.lock")); }

// Takes the base engine class and loads nothing, so the context and the import path can be set up
// without the root document.
void prepareEngine(QQmlEngine& engine)
{
    initResources();
    initCommonQml();
    QQmlContext* context = engine.rootContext();
    context->setContextProperty(QStringLiteral("version"), QString::fromLatin1(kHalvornVersion));
    context->setContextProperty(QStringLiteral("qtVersion"), QString::fromLatin1(QT_VERSION_STR));
    publishSupportAddresses(*context);
    engine.addImportPath(QStringLiteral("qrc:/"));
}

bool startEngine(QQmlApplicationEngine& engine, Halvorn& manager)
{
    prepareEngine(engine);
    // Any configuration change of the model makes the session unsaved.
    Session::instance().trackChanges(manager);
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &manager, &Halvorn::detectCards,
                     Qt::QueuedConnection);
    // aboutToQuit is emitted before exec() returns, so the cards are released while the engine and
    // its views still exist.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &manager, &Halvorn::releaseCards);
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
    // Reached only after the event loop has ended, when releaseCards has already run.
    lock.unlock();
    return code;
}
