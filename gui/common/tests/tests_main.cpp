// The shared components' tests (Qt Quick Test): the modules from this
// library's resources, on the offscreen platform.
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQuickTest>

#include "common_qml.h"
#include "window_picture.h"

// "pictures": the components' sheet rendered to build/pictures.
class Pictures : public QObject {
    Q_OBJECT
public:
    // The path written, or an empty text when nothing was rendered.
    Q_INVOKABLE QString save(QObject* window, const QString& name)
    {
        auto* quickWindow = qobject_cast<QQuickWindow*>(window);
        if (!quickWindow)
            return {};
        QImage picture = gui_testing::renderedPicture(quickWindow);
        if (picture.isNull())
            return {};
        return gui_testing::savePicture(picture, QStringLiteral(COMMON_PICTURES), name);
    }
};

class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        initCommonQml();
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->rootContext()->setContextProperty(QStringLiteral("pictures"), &pictures_);
    }

private:
    Pictures pictures_;
};

QUICK_TEST_MAIN_WITH_SETUP(gui_common, Setup)

#include "tests_main.moc"
