// The program's own settings (QSettings of organisation "Velmora",
// application "Halvorn"; tests point QSettings at a temporary folder).
#pragma once

#include <QString>
#include <QStringList>

namespace AppSettings {

// Key "powerOffCommand": the command line that shutdown() starts, program
// then arguments, split like a shell would (QProcess::splitCommand). Default:
// the platform's immediate power-off command.
QString powerOffCommand();
void setPowerOffCommand(const QString& command);
QString defaultPowerOffCommand();

// Keys "supportPage" and "supportMail": the maker's support web page and
// mail address used by the Help menu; empty until the installation sets
// them.
QString supportPage();
QString supportMail();

}  // namespace AppSettings
