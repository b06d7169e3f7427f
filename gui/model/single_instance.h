// One instance of a program per user: a lock file in the temporary folder.
#pragma once

#include <QLockFile>
#include <QString>

// The lock file of that name in the system's temporary folder.
QString instanceLockPath(const QString& fileName);

// Takes the lock, waiting at most 100 ms. A lock whose holder process no
// longer runs is stale and taken over (QLockFile checks the holder's
// process id); its age never counts, since a program holds its lock for as
// long as it runs. When another instance holds it: shows the critical box
// "<program> is already running." and gives false.
bool takeInstanceLock(QLockFile& lock, const QString& program);
