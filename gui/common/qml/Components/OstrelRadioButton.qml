// A radio button: a 10 px white-bordered circle with an orange1 mark when
// checked, its text to the right. toggled() is the user's change.
import QtQuick 2.15
import QtQuick.Controls 2.15
import qml.Theme 1.0

RadioButton {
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
        radius: width / 2
        color: "transparent"
        border.color: Theme.white1
        border.width: 1
        Rectangle {
            anchors.centerIn: parent
            width: 6
            height: 6
            radius: 3
            color: Theme.orange1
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
