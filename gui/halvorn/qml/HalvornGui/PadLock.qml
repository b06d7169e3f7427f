// A source's lock state: a closed green padlock when locked, an open red
// one otherwise, in a 20×20 box.
import QtQuick 2.15
import QtQuick.Controls 2.15
import qml.Theme 1.0

Rectangle {
    id: box
    width: 20
    height: 20
    color: Theme.blue4
    property bool locked: false
    Image {
        anchors.centerIn: parent
        width: 16
        height: 16
        sourceSize: Qt.size(16, 16)
        source: box.locked ? "qrc:/images/padlock-closed.svg" : "qrc:/images/padlock-open.svg"
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
    }
    ToolTip.visible: area.containsMouse
    ToolTip.delay: 500
    ToolTip.text: locked ? "Locked" : "Unlocked"
}
