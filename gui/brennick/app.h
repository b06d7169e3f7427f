// Brennick's start-up: single instance, engine, manager wiring, Halvorn's
// starter, root view.
#pragma once

#include <QString>

class Halvorn;
class ProcessStarter;
class QQmlApplicationEngine;

constexpr const char* kBrennickVersion = "01.01.04.001";
constexpr const char* kBrennickRootDocument = "qrc:/qml/BrennickGui/AppLoader";

// The lock file that keeps Brennick to one instance per user.
QString brennickLockPath();

// Publishes "version", "qtVersion", "supportPage", "supportMail" and
// "halvornStarter", queues the manager's detection after the root object
// exists, and loads the root document; false when it could not be loaded.
// The manager releases its cards when it is destroyed.
bool startEngine(QQmlApplicationEngine& engine, Halvorn& manager, ProcessStarter& halvornStarter);

// The whole program: the exit code.
int runBrennick(int argc, char** argv);
