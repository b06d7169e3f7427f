/*
 * Declares a Qt Test class; QTest runs its private slot.
 */
#pragma once

#include <QObject>

class EngineTests : public QObject {
    Q_OBJECT
private slots:
    void splashThenMainWindowThenRelease();
};
