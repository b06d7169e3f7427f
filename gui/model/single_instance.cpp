/*
 * Forms the lock file's path and takes that lock, or tells the user in a modal-style box why the
 * program won't start.
 */
#include "single_instance.h"

#include <QDir>

#include "message_box.h"

QString instanceLockPath(const QString& fileName) { return QDir::temp().filePath(fileName); }

bool takeInstanceLock(QLockFile& lock, const QString& program)
{
    lock.setStaleLockTime(0);
    if (lock.tryLock(100))
        return true;
    showMessageBox({QMessageBox::Critical, QStringLiteral("Error"), program + QStringLiteral(" is already running.")});
    return false;
}
