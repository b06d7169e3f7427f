// The main of a GUI test program holding several QtTest classes: settings
// in a temporary folder, the offscreen platform and Qt Quick's software
// renderer unless others are set, and an optional first argument naming
// the one class to run (ctest runs each class as its own test).
#pragma once

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "documents_folder.h"

using TestClassFactory = std::pair<const char*, std::function<QObject*()>>;

// Before the application object: the offscreen platform and the software
// renderer unless others are set, every settings store in that folder, and
// the user's documents folder (where the session folder is made) in it too.
inline void useGuiTestEnvironment(const QTemporaryDir& settings)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // No OpenGL here: Qt Quick renders in software.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    useDocumentsFolderIn(settings.path());
}

inline int runTestClasses(int argc, char** argv, const std::vector<TestClassFactory>& classes)
{
    QTemporaryDir settings;
    useGuiTestEnvironment(settings);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);

    const char* only = nullptr;
    std::vector<char*> args(argv, argv + argc);
    if (argc > 1 && argv[1][0] != '-') {
        only = argv[1];
        args.erase(args.begin() + 1);
    }
    int status = 0;
    bool ran = false;
    for (auto& [name, make] : classes) {
        if (only && std::strcmp(only, name) != 0)
            continue;
        ran = true;
        QObject* test = make();
        status |= QTest::qExec(test, int(args.size()), args.data());
        delete test;
    }
    return ran ? status : 2;
}
