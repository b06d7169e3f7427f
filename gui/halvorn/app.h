// Halvorn's start-up: single instance, engine, manager wiring, root view.
#pragma once

#include <QString>

class Halvorn;
class QQmlApplicationEngine;
class QQmlEngine;

constexpr const char* kHalvornVersion = "01.01.04.001";
constexpr const char* kRootDocument = "qrc:/qml/HalvornGui/AppLoader";

// The lock file that keeps Halvorn to one instance per user.
QString halvornLockPath();

// What the views need from an engine: the program's resources on the import
// path ("qrc:/", where the view modules live) and the context properties
// "version", "qtVersion" (the UI framework the program is built with),
// "supportPage" and "supportMail" (the program's settings).
void prepareEngine(QQmlEngine& engine);

// Publishes the version, makes the session follow the manager's changes
// (unsaved on any configuration change), wires the manager to the engine (detection queued
// after the root object exists) and to the application (cards released on
// quit), and loads the root document; false when it could not be loaded.
bool startEngine(QQmlApplicationEngine& engine, Halvorn& manager);

// The whole program: the exit code.
int runHalvorn(int argc, char** argv);
