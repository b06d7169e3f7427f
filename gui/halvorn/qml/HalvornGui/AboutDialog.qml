// The program's name, logo, version, UI framework and maker.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import qml.Components 1.0

SimpleDialog {
    titleText: "ABOUT HALVORN"
    imageSource: "qrc:/common/images/logo.svg"
    contentText: "Version %1".arg(version)
    contentText2: "Built with Qt %1".arg(qtVersion)
    contentText3: "Velmora Audio Systems"
}
