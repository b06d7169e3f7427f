// One button of the navigation bar: its icon, lit when its view is shown.
import QtQuick 2.15
import qml.Theme 1.0

Rectangle {
    id: button
    height: 80
    color: selected ? Theme.blue1 : "transparent"

    property url icon
    property bool selected: false
    signal clicked()

    Image {
        anchors.centerIn: parent
        width: 40
        height: 40
        sourceSize: Qt.size(40, 40)
        source: button.icon
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: button.clicked()
    }
}
