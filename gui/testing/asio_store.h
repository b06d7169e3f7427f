// The ASIO driver's side of the settings store in the GUI tests: the two
// keys, emptied between tests, and written as another program writes them
// (straight to the file, past this process's QSettings cache, so that only
// the model's re-read can bring the values in).
#pragma once

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace AsioStore {

enum class Key { Settings, Errors };  // "ASIO Ostrel\Ostrel 0", "ASIO Ostrel"

inline std::unique_ptr<QSettings> open(Key key)
{
    return std::make_unique<QSettings>(QStringLiteral("ASIO"), key == Key::Settings ? QStringLiteral("ASIO Ostrel\\Ostrel 0")
                                                                                    : QStringLiteral("ASIO Ostrel"));
}

inline void clear()
{
    for (Key key : {Key::Settings, Key::Errors}) {
        auto s = open(key);
        s->clear();
        s->sync();
    }
}

// A stored value as this process's settings see it now.
inline QVariant value(Key key, const QString& name)
{
    auto s = open(key);
    s->sync();
    return s->value(name);
}

// Replaces the key's file with these "name=value" lines, as the driver
// would. The file's time moves forward by a second on every write, so a
// re-read never takes the new file for the old one.
inline bool writeAsDriver(Key key, const QStringList& lines)
{
    const QString path = open(key)->fileName();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write("[General]\n");
    for (const QString& line : lines)
        f.write(line.toUtf8() + '\n');
    // Written out first: the write at close would set the time again, to
    // a moment that a re-read within the same clock tick takes for the
    // time of the file it has.
    if (!f.flush())
        return false;
    static int writes = 0;
    return f.setFileTime(QDateTime::currentDateTime().addSecs(++writes), QFileDevice::FileModificationTime);
}

}  // namespace AsioStore
