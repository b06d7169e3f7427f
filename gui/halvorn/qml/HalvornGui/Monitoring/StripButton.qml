// A small lit button of a strip ("S", "M", "48V"): its colour while lit,
// gray otherwise, with its tooltip.
import QtQuick 2.15
import QtQuick.Controls 2.15
import qml.Theme 1.0

Rectangle {
    id: button
    property alias text: label.text
    property bool lit: false
    property color litColor: Theme.yellow1
    property string tooltip: ""
    signal clicked()
    width: 30
    height: 20
    radius: 3
    color: lit ? litColor : Theme.gray1
    Text {
        id: label
        anchors.centerIn: parent
        font.pixelSize: 12
        font.bold: true
        color: button.lit ? Theme.blue4 : Theme.white1
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
    ToolTip.visible: area.containsMouse && tooltip !== ""
    ToolTip.delay: 500
    ToolTip.text: tooltip
}
