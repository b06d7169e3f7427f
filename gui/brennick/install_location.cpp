/*
 * Looks up the kit's folder in the platform's settings and builds Halvorn's path from it by plain
 * joining, without checking that either exists.
 */
#include "install_location.h"

#include <QCoreApplication>
#include <QSettings>

QString installLocation()
{
#ifdef Q_OS_WIN
    QSettings entry(
        QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ostrel Kit"),
        QSettings::NativeFormat);
    return entry.value(QStringLiteral("InstallLocation")).toString();
#else
    QSettings kit(QStringLiteral("Velmora"), QStringLiteral("Ostrel Kit"));
    // The default replaces only a missing value: a stored empty text is returned as it is.
    return kit.value(QStringLiteral("InstallLocation"), QCoreApplication::applicationDirPath()).toString();
#endif
}

QString halvornProgramPath(const QString& installLocation)
{
#ifdef Q_OS_WIN
    return installLocation + QStringLiteral("\\Halvorn\\Halvorn.exe");
#else
    return installLocation + QStringLiteral("/halvorn");
#endif
}
