// A flat coloured push button with bold centred text: the dialogs' OK, YES
// and NO, and the programs' action buttons. Dimmed while disabled.
import QtQuick 2.15
import QtQuick.Controls 2.15
import qml.Theme 1.0

Button {
    id: control
    property color color: Theme.blue1
    property color textColor: Theme.white1
    property int fontSize: 12
    property bool bold: true
    property real radius: 4

    implicitWidth: Math.max(80, contentItem.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(30, contentItem.implicitHeight + topPadding + bottomPadding)
    padding: 8
    hoverEnabled: true
    opacity: enabled ? 1.0 : 0.5

    contentItem: Text {
        text: control.text
        font.pixelSize: control.fontSize
        font.bold: control.bold
        color: control.textColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: control.radius
        color: control.down ? Qt.darker(control.color, 1.25)
                            : control.hovered ? Qt.lighter(control.color, 1.1) : control.color
    }
}
