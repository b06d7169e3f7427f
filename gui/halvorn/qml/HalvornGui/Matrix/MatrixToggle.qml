// A visibility toggle of the matrix (120×20, 10 px bold): green2 while on.
import QtQuick 2.15
import qml.Theme 1.0

Rectangle {
    id: toggle
    property alias text: label.text
    property bool on: true
    signal clicked()
    width: 120
    height: 20
    radius: 3
    color: on ? Theme.green2 : Theme.gray1
    Text {
        id: label
        anchors.centerIn: parent
        font.pixelSize: 10
        font.bold: true
        color: toggle.on ? Theme.blue4 : Theme.white1
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: toggle.clicked()
    }
}
