// A desktop program of ours run by a test: its own temporary, settings and
// documents folder, the offscreen platform, its boxes logged to a file; and
// the lock file holder it writes.
#pragma once

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <memory>

#include "documents_folder.h"

// Starts program with tmp as its temporary and configuration folder; its
// boxes go to tmp/boxes-NAME.log.
inline std::unique_ptr<QProcess> startGuiProgram(const QString& program, const QTemporaryDir& tmp, const QString& name)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", tmp.path());
    env.insert("XDG_CONFIG_HOME", tmp.path());
    useDocumentsFolderIn(tmp.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_QUICK_BACKEND", "software");
    env.insert("OSTREL_GUI_BOX_LOG", tmp.filePath("boxes-" + name + ".log"));
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(program, QStringList());
    return p;
}

inline QString readTextFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The process id written in a lock file (its first line); 0 when none.
inline qint64 lockHolder(const QString& lockPath) { return readTextFile(lockPath).section('\n', 0, 0).toLongLong(); }

inline void killProgram(QProcess& p)
{
    p.kill();
    p.waitForFinished(10000);
}
