/*
 * Declares a Qt Test class; QTest runs its private slot.
 */
#pragma once

#include <QObject>

class PictureTests : public QObject {
    Q_OBJECT
private slots:
    void viewsAndDialogs();
};
