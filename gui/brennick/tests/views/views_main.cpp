// Brennick's view tests (Qt Quick Test, one tst_*.qml per view or dialog,
// each run as its own process by ctest): the real model and manager over a
// machine each test file starts, settings in a temporary folder, pictures
// in build/pictures.
#include <QApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QTemporaryDir>
#include <QtQuickTest>

#include "app.h"
#include "brennick_view_testing.h"
#include "common_qml.h"
#include "halvorn.h"
#include "registration.h"
#include "test_main.h"

static void initBrennickResources() { Q_INIT_RESOURCE(brennick); }

class Setup : public QObject {
    Q_OBJECT

public:
    Setup() : testing_(Halvorn::instance(), QStringLiteral(BRENNICK_PICTURES))
    {
        // No Halvorn program until a test installs one.
        QSettings(QStringLiteral("Velmora"), QStringLiteral("Ostrel Kit"))
            .setValue(QStringLiteral("InstallLocation"), QStringLiteral("/nonexistent/kit"));
    }

public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        initBrennickResources();
        initCommonQml();
        engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlContext* context = engine->rootContext();
        context->setContextProperty(QStringLiteral("version"), QString::fromLatin1(kBrennickVersion));
        context->setContextProperty(QStringLiteral("qtVersion"), QStringLiteral(QT_VERSION_STR));
        publishSupportAddresses(*context);
        context->setContextProperty(QStringLiteral("testing"), &testing_);
        testing_.setEngine(engine);
        testing_.makeHalvornStarter();
    }

    void cleanupTestCase() { testing_.stopMachine(); }

private:
    BrennickViewTesting testing_;
};

int main(int argc, char** argv)
{
    QTemporaryDir settings;
    useGuiTestEnvironment(settings);
    registerBrennickModule();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "brennick_views", nullptr, &setup);
}

#include "views_main.moc"
