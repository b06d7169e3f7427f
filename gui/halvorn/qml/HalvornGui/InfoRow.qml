// A label and its value on one row of a panel (label column 120 wide).
import QtQuick 2.15
import qml.Theme 1.0

Row {
    property alias label: labelText.text
    property alias value: valueText.text
    property alias valueName: valueText.objectName
    spacing: 6
    height: 20
    Text {
        id: labelText
        width: 120
        anchors.verticalCenter: parent.verticalCenter
        font.pixelSize: 12
        font.bold: true
        color: Theme.white1
    }
    Text {
        id: valueText
        anchors.verticalCenter: parent.verticalCenter
        font.pixelSize: 12
        color: Theme.white1
    }
}
