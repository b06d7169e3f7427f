/*
 * Declares the Qt Test class for error texts, message boxes and the fatal exit.
 */
#pragma once

#include <QObject>

class ErrorTests : public QObject {
    Q_OBJECT
private slots:
    void kindTexts_data();
    void kindTexts();
    void boxes_data();
    void boxes();
    void directTextAndUnknownKind();
    void onlyFatalEndsTheEventLoop();
    void realBoxIsModalWithOk();
};
