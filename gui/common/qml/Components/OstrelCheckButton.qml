// A check box: a 10 px square with a white border, filled white with a
// blue4 tick when checked; its text to the right. toggled() is the user's
// change.
import QtQuick 2.15
import QtQuick.Controls 2.15
import qml.Theme 1.0

CheckBox {
    id: control
    property color textColor: Theme.white1
    property int fontSize: 12

    padding: 2
    spacing: 8

    indicator: Rectangle {
        implicitWidth: 10
        implicitHeight: 10
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        color: control.checked ? Theme.white1 : "transparent"
        border.color: Theme.white1
        border.width: 1
        Text {
            anchors.centerIn: parent
            text: "\u2713"
            font.pixelSize: 10
            font.bold: true
            color: Theme.blue4
            visible: control.checked
        }
    }

    contentItem: Text {
        text: control.text
        font.pixelSize: control.fontSize
        color: control.textColor
        leftPadding: control.indicator.width + control.spacing
        verticalAlignment: Text.AlignVCenter
    }
}
