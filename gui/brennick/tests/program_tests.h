/*
 * Both tests run the built program in processes of its own, against a temporary folder.
 */
#pragma once

#include <QObject>

class ProgramTests : public QObject {
    Q_OBJECT
private slots:
    void secondInstanceIsRefused();
    void crashedInstanceDoesNotBlock();
};
