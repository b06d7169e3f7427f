// A menu row: the text in a 200 px column, then the comment column (a
// shortcut); white on blue4, inverted while hovered.
import QtQuick 2.15
import QtQuick.Controls 2.15
import qml.Theme 1.0

MenuItem {
    id: control
    property string comment: ""
    readonly property bool inverted: hovered || highlighted

    implicitHeight: 30
    padding: 6
    leftPadding: 12
    hoverEnabled: true

    contentItem: Row {
        Text {
            width: 200
            text: control.text
            font.pixelSize: 12
            color: control.inverted ? Theme.blue4 : Theme.white1
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        Text {
            text: control.comment
            font.pixelSize: 12
            color: control.inverted ? Theme.blue4 : Theme.white1
            verticalAlignment: Text.AlignVCenter
        }
    }
    background: Rectangle {
        color: control.inverted ? Theme.white1 : Theme.blue4
    }
}
