// The metering point of an input strip's meters: before or after the
// digital gain, set on every meter of the strip.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import Halvorn 1.0
import qml.Theme 1.0
import qml.Components 1.0

SimpleDialog {
    id: dialog
    property var meters: []
    readonly property AudioMeter firstMeter: meters.length > 0 ? meters[0] : null
    titleText: "Audio Meter Settings"
    onFirstMeterChanged: postSwitch.checked = firstMeter !== null && firstMeter.isPostGain

    Row {
        Layout.alignment: Qt.AlignHCenter
        spacing: 12
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Pre Digital Gain"
            font.pixelSize: 14
            font.bold: !postSwitch.checked
            color: dialog.textColor
        }
        OstrelSwitch {
            id: postSwitch
            objectName: "postGainSwitch"
            anchors.verticalCenter: parent.verticalCenter
            colorOn: Theme.blue1
            colorOff: Theme.blue5
            checked: dialog.firstMeter !== null && dialog.firstMeter.isPostGain
            onToggled: {
                for (var i = 0; i < dialog.meters.length; ++i)
                    dialog.meters[i].isPostGain = checked
            }
            Connections {
                target: dialog.firstMeter
                function onIsPostGainChanged(post) { postSwitch.checked = post }
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Post Digital Gain"
            font.pixelSize: 14
            font.bold: postSwitch.checked
            color: dialog.textColor
        }
    }
}
