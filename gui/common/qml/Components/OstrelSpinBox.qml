// An integer spin box: square "-" and "+" buttons either side of the
// centred, read-only number. The value stays within from..to (the buttons
// stop there; a value set from outside is bounded); valueModified() is the
// user's change, the only signal a view writes its model from. warning
// draws the border in red1 (the view's model holds a value the range
// refuses).
import QtQuick 2.15
import QtQuick.Controls 2.15
import qml.Theme 1.0

SpinBox {
    id: control
    property color color1: Theme.white1
    property color color2: Theme.blue4
    property int fontSize: 12
    property bool warning: false

    implicitWidth: 120
    implicitHeight: 30
    editable: false
    padding: 0
    leftPadding: height
    rightPadding: height
    opacity: enabled ? 1.0 : 0.5

    contentItem: TextInput {
        text: control.displayText
        font.pixelSize: control.fontSize
        color: control.color1
        horizontalAlignment: Qt.AlignHCenter
        verticalAlignment: Qt.AlignVCenter
        readOnly: true
        selectByMouse: false
    }

    down.indicator: Rectangle {
        x: 0
        height: control.height
        width: height
        color: control.down.pressed ? Qt.lighter(control.color2, 1.6) : control.color2
        border.color: control.warning ? Theme.red1 : control.color1
        border.width: 1
        opacity: control.value > Math.min(control.from, control.to) ? 1.0 : 0.4
        Text {
            anchors.centerIn: parent
            text: "-"
            font.pixelSize: control.fontSize + 4
            font.bold: true
            color: control.color1
        }
    }

    up.indicator: Rectangle {
        x: control.width - width
        height: control.height
        width: height
        color: control.up.pressed ? Qt.lighter(control.color2, 1.6) : control.color2
        border.color: control.warning ? Theme.red1 : control.color1
        border.width: 1
        opacity: control.value < Math.max(control.from, control.to) ? 1.0 : 0.4
        Text {
            anchors.centerIn: parent
            text: "+"
            font.pixelSize: control.fontSize + 4
            font.bold: true
            color: control.color1
        }
    }

    background: Rectangle {
        color: control.color2
        border.color: control.warning ? Theme.red1 : control.color1
        border.width: 1
    }
}
