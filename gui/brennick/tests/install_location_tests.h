/*
 * Qt Test runs the private slots as tests, except init, which precedes each one.
 */
#pragma once

#include <QObject>

class InstallLocationTests : public QObject {
    Q_OBJECT
private slots:
    void init();
    void programPath();
    void defaultIsTheProgramsFolder();
    void settingIsTheLocation();
    void wrongLocationStartsNothingSilently();
};
