// A check box: a 10 px white square with a white border, and a blue4 mark
// in it when checked; its text to the right. toggled() is the user's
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
        color: Theme.white1
        border.color: Theme.white1
        border.width: 1
        Rectangle {
            anchors.centerIn: parent
            width: 6
            height: 6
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
