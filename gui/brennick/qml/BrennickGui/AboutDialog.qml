// About Brennick: the logo, the version, the Qt version it is built with
// (context property "qtVersion") and the maker.
import QtQuick 2.15
import qml.Components 1.0

SimpleDialog {
    objectName: "aboutDialog"
    titleText: "ABOUT BRENNICK"
    imageSource: "qrc:/common/images/logo.svg"
    contentText: "Version %1".arg(version)
    contentText2: "Built with Qt %1".arg(qtVersion)
    contentText3: "Velmora Audio, makers of the Ostrel audio cards"
}
