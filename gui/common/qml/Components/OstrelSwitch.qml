// A pill-shaped switch: the knob in colorOn or colorOff on its track
// (black1 unless trackColor is given), the text to its right when
// horizontal, below it otherwise. toggled() is the user's change.
import QtQuick 2.15
import QtQuick.Controls 2.15
import qml.Theme 1.0

Switch {
    id: control
    property color colorOn: Theme.green1
    property color colorOff: Theme.gray1
    property color trackColor: Theme.black1
    property color textColor: Theme.white1
    property bool horizontal: true
    property int fontSize: 12

    padding: 0
    spacing: 6

    indicator: Rectangle {
        id: track
        implicitWidth: 40
        implicitHeight: 20
        x: control.horizontal ? control.leftPadding
                              : control.leftPadding + (control.availableWidth - width) / 2
        y: control.horizontal ? control.topPadding + (control.availableHeight - height) / 2
                              : control.topPadding
        radius: height / 2
        color: control.trackColor
        border.color: Theme.gray1
        Rectangle {
            width: track.height - 4
            height: width
            radius: width / 2
            y: 2
            x: control.checked ? track.width - width - 2 : 2
            color: control.checked ? control.colorOn : control.colorOff
        }
    }

    contentItem: Text {
        text: control.text
        font.pixelSize: control.fontSize
        color: control.textColor
        leftPadding: control.horizontal ? track.width + control.spacing : 0
        topPadding: control.horizontal ? 0 : track.height + control.spacing
        horizontalAlignment: control.horizontal ? Text.AlignLeft : Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
