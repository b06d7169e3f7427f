// The shared components' tests (Qt Quick Test): the modules from this
// library's resources, on the offscreen platform.
#include <QQmlEngine>
#include <QtQuickTest>

#include "common_qml.h"

class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        initCommonQml();
        engine->addImportPath(QStringLiteral("qrc:/"));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(gui_common, Setup)

#include "tests_main.moc"
