// Starts Halvorn as a child process of Brennick. The child ends with its
// starter: destroying a starter whose process still runs kills that process.
#pragma once

#include <QProcess>
#include <QString>

class ProcessStarter : public QProcess {
    Q_OBJECT
    // The program it starts (the window names it when it cannot be started).
    Q_PROPERTY(QString program READ program CONSTANT)

public:
    explicit ProcessStarter(const QString& program, QObject* parent = nullptr);
    ~ProcessStarter() override;

public slots:
    // Starts the program without arguments, opened for reading and writing.
    // A program that does not exist starts nothing, silently; while the
    // child still runs, a further start does nothing.
    void startProcess();
};
