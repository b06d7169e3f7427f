/*
 * Makes objects that the view tests request from QML, and keeps their lifetime on the C++ side.
 * Starters collect in a list until the end, while the context property points to the newest.
 */
#include "brennick_view_testing.h"

#include <QQmlContext>
#include <QQmlEngine>

#include "brennick.h"
#include "install_location.h"
#include "process_starter.h"

BrennickViewTesting::~BrennickViewTesting()
{
    // Every Halvorn stand-in ends with the tests, as with the program.
    starters_.clear();
}

QObject* BrennickViewTesting::makeHalvornStarter()
{
    starters_.push_back(std::make_unique<ProcessStarter>(halvornProgramPath(installLocation())));
    ProcessStarter* starter = starters_.back().get();
    // A parentless object returned to QML would otherwise belong to the script engine, whose
    // garbage collection would delete what the list's unique_ptr also deletes.
    QQmlEngine::setObjectOwnership(starter, QQmlEngine::CppOwnership);
    if (engine())
        engine()->rootContext()->setContextProperty(QStringLiteral("halvornStarter"), starter);
    return starter;
}

QObject* BrennickViewTesting::makeSettings(int nbChannelsIn, int nbChannelsOut)
{
    auto* settings = new Brennick(nbChannelsIn, nbChannelsOut, this);
    QQmlEngine::setObjectOwnership(settings, QQmlEngine::CppOwnership);
    return settings;
}
