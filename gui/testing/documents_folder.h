// The user's documents folder of a test and of the programs it starts: a
// folder "Documents" inside the test's configuration folder, named by that
// folder's user-dirs.dirs as the desktop's own settings name it (the
// session folder is made inside it, never in the real home).
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

inline void useDocumentsFolderIn(const QString& configFolder)
{
    const QString documents = configFolder + QStringLiteral("/Documents");
    QDir().mkpath(documents);
    QFile userDirs(configFolder + QStringLiteral("/user-dirs.dirs"));
    if (userDirs.open(QIODevice::WriteOnly | QIODevice::Text))
        userDirs.write("XDG_DOCUMENTS_DIR=\"" + documents.toLocal8Bit() + "\"\n");
}
