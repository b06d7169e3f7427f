// A menu-bar button: white 12 px text on blue4, inverted while hovered or
// while its menu is open (down).
import QtQuick 2.15
import QtQuick.Controls 2.15
import qml.Theme 1.0

ToolButton {
    id: control
    readonly property bool inverted: hovered || down || checked

    implicitWidth: Math.max(60, contentItem.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(30, contentItem.implicitHeight + topPadding + bottomPadding)
    padding: 6
    hoverEnabled: true

    contentItem: Text {
        text: control.text
        font.pixelSize: 12
        color: control.inverted ? Theme.blue4 : Theme.white1
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        color: control.inverted ? Theme.white1 : Theme.blue4
    }
}
