// The level meters of a strip: one 5-wide bar per channel on black1 with its
// clip lamp above, on a two-part scale (the lower half from the meter's
// minimum to -30 dB, the upper half from -30 dB to its maximum); green up to
// -18 dB, orange to -6 dB, red above. A round lamp tells post-gain (blue1)
// or pre-gain (blue5) metering; it can be clicked when `settingsEnabled`.
import QtQuick 2.15
import QtQuick.Controls 2.15
import Halvorn 1.0
import qml.Theme 1.0

Item {
    id: gauge
    property var meters: []
    property bool settingsEnabled: false
    signal settingsRequested()
    readonly property AudioMeter firstMeter: meters.length > 0 ? meters[0] : null
    readonly property int minLevel: firstMeter ? firstMeter.minLevel : -920
    readonly property int maxLevel: firstMeter ? firstMeter.maxLevel : 0
    readonly property int lampSpace: 16
    readonly property real barHeight: height - lampSpace
    width: scale.width + 4 + meters.length * 7

    // The share of the bar's height at a level (tenths of dB).
    function share(level) {
        var l = Math.max(minLevel, Math.min(maxLevel, level))
        if (l <= -300)
            return 0.5 * (l - minLevel) / (-300 - minLevel)
        return 0.5 + 0.5 * (l + 300) / (maxLevel + 300)
    }
    function yOf(level) { return lampSpace + barHeight * (1 - share(level)) }

    Rectangle {
        objectName: "meterLamp"
        x: (scale.width - width) / 2
        y: 0
        width: 10
        height: 10
        radius: 5
        color: gauge.firstMeter && !gauge.firstMeter.isPostGain ? Theme.blue5 : Theme.blue1
        border.color: Theme.blue4
        MouseArea {
            id: lampArea
            anchors.fill: parent
            anchors.margins: -2
            hoverEnabled: true
            cursorShape: gauge.settingsEnabled ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: if (gauge.settingsEnabled) gauge.settingsRequested()
        }
        ToolTip.visible: lampArea.containsMouse
        ToolTip.delay: 500
        ToolTip.text: gauge.firstMeter && !gauge.firstMeter.isPostGain ? "Pre gain audio meter" : "Post gain audio meter"
    }

    Item {
        id: scale
        width: 18
        height: parent.height
        Repeater {
            model: [-92, -80, -70, -60, -50, -40, -30, -24, -18, -12, -6, 0]
            delegate: Text {
                objectName: "meterScaleLabel"
                anchors.right: parent.right
                y: gauge.yOf(modelData * 10) - height / 2
                text: modelData === -92 ? "-∞" : modelData
                font.pixelSize: 8
                color: Theme.gray2
            }
        }
    }

    Row {
        x: scale.width + 4
        spacing: 2
        Repeater {
            model: gauge.meters
            delegate: Column {
                readonly property AudioMeter meter: modelData
                spacing: 1
                topPadding: gauge.lampSpace - 6
                Image {
                    objectName: "clipLamp"
                    readonly property bool lit: meter.isClipping
                    width: 5
                    height: 5
                    sourceSize: Qt.size(5, 5)
                    source: lit ? "qrc:/images/clip-on.svg" : "qrc:/images/clip-off.svg"
                }
                Rectangle {
                    objectName: "meterBar"
                    width: 5
                    height: gauge.barHeight
                    color: Theme.black1
                    // The lit part: the three colour zones, shown up to the level.
                    Item {
                        objectName: "meterLevel"
                        anchors.bottom: parent.bottom
                        width: 5
                        height: parent.height * gauge.share(meter.level)
                        clip: true
                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: 5
                            height: gauge.barHeight * gauge.share(-180)
                            color: Theme.green1
                        }
                        Rectangle {
                            y: parent.height - gauge.barHeight * gauge.share(-60)
                            width: 5
                            height: gauge.barHeight * (gauge.share(-60) - gauge.share(-180))
                            color: Theme.orange1
                        }
                        Rectangle {
                            y: parent.height - gauge.barHeight
                            width: 5
                            height: gauge.barHeight * (1 - gauge.share(-60))
                            color: Theme.red1
                        }
                    }
                }
            }
        }
    }
}
