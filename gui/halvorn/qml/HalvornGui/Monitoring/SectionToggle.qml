// A vertical toggle of a monitoring section (30 wide, its text turned
// upwards, 16 px bold): green2 while on.
import QtQuick 2.15
import qml.Theme 1.0

Rectangle {
    id: toggle
    property alias text: label.text
    property bool on: true
    signal clicked()
    width: 30
    radius: 4
    color: on ? Theme.green2 : Theme.gray1
    Text {
        id: label
        anchors.centerIn: parent
        rotation: -90
        font.pixelSize: 16
        font.bold: true
        color: toggle.on ? Theme.blue4 : Theme.white1
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: toggle.clicked()
    }
}
