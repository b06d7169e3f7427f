// The program's name, logo, version, UI framework and maker.
import QtQuick 2.15
import qml.Components 1.0

SimpleDialog {
    title: "ABOUT HALVORN"
    image: "qrc:/images/logo.svg"
    contentText: "Version %1".arg(version)
    contentText2: "Built with Qt %1".arg(qtVersion)
    contentText3: "Velmora Audio Systems"
}
