/*
 * Each access builds a short-lived QSettings for the same organisation and application, so nothing
 * is cached here and a changed value is seen at the next call.
 */
#include "app_settings.h"

#include <QSettings>

namespace {

const QString kOrganisation = QStringLiteral("Velmora");
const QString kApplication = QStringLiteral("Halvorn");

// Without a fallback, a missing key gives an invalid QVariant, which toString() turns into an
// empty string.
QVariant value(const QString& key, const QVariant& fallback = {})
{
    return QSettings(kOrganisation, kApplication).value(key, fallback);
}

}  // namespace

namespace AppSettings {

QString defaultPowerOffCommand()
{
#ifdef Q_OS_WIN
    return QStringLiteral("shutdown -s -t 00");
#else
    return QStringLiteral("shutdown -P now");
#endif
}

QString powerOffCommand()
{
    return value(QStringLiteral("powerOffCommand"), defaultPowerOffCommand()).toString();
}

void setPowerOffCommand(const QString& command) { QSettings(kOrganisation, kApplication).setValue(QStringLiteral("powerOffCommand"), command); }

QString supportPage() { return value(QStringLiteral("supportPage")).toString(); }

QString supportMail() { return value(QStringLiteral("supportMail")).toString(); }

}  // namespace AppSettings
