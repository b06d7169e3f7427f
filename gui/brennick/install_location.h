// Where the product kit is installed, and Halvorn's program in it.
//
// Windows: the text value "InstallLocation" of the uninstall entry
// HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Ostrel Kit
// (empty when missing); Halvorn is <location>\Halvorn\Halvorn.exe.
// Elsewhere: the value "InstallLocation" of the QSettings of organisation
// "Velmora", application "Ostrel Kit", whose default is the folder of the
// running program (the programs are installed side by side); Halvorn is
// <location>/halvorn.
#pragma once

#include <QString>

QString installLocation();
QString halvornProgramPath(const QString& installLocation);
