// The digital gain fader: a vertical track from `from` (bottom) to `to`
// (top) in tenths of dB, its scale and the link button. Clicking or
// dragging gives the value at the pointer; with Ctrl the wheel moves it by
// 10 per notch (1 with Shift); a double-click gives 0. It shows `value` and
// tells each new value by `moved`.
import QtQuick 2.15
import QtQuick.Controls 2.15
import "../gain_wheel.js" as GainWheel
import qml.Theme 1.0

Item {
    id: slider
    property int value: 0
    property int from: -900
    property int to: 120
    property bool linked: false
    signal moved(int value)
    signal linkClicked()
    readonly property int handleHeight: 12
    readonly property real travel: height - handleHeight
    readonly property bool hovered: area.containsMouse
    // The scale's labels lie on both sides of the track, every other one
    // on the left, so that the close ones near the top stay apart.
    readonly property var scaleLabels: [-90, -70, -50, -30, -18, -6, 0, 6, 12]
    width: leftLabels.width + 2 + track.width + 2 + rightLabels.width + 4 + 20

    function held(v) { return Math.max(from, Math.min(to, v)) }
    function moveTo(v) {
        v = held(Math.round(v))
        if (v !== value)
            moved(v)
    }
    // The top of the handle at a value, and the value at a pointer height.
    function yOf(v) { return travel * (to - held(v)) / (to - from) }
    function valueAt(y) { return to - (y - handleHeight / 2) / travel * (to - from) }

    component ScaleLabels: Item {
        property bool onLeftSide: false
        width: 14
        height: slider.height
        Repeater {
            model: slider.scaleLabels
            delegate: Text {
                objectName: "faderScaleLabel"
                visible: (index % 2 === 1) === parent.onLeftSide
                anchors.right: parent.onLeftSide ? parent.right : undefined
                y: slider.yOf(modelData * 10) + slider.handleHeight / 2 - height / 2
                text: modelData
                font.pixelSize: 8
                color: Theme.gray2
            }
        }
    }

    ScaleLabels { id: leftLabels; onLeftSide: true }

    Item {
        id: track
        objectName: "faderTrack"
        x: leftLabels.width + 2
        width: 24
        height: parent.height
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: slider.handleHeight / 2
            width: 4
            height: slider.travel
            radius: 2
            color: Theme.black1
        }
        // 0 dB marked across the track.
        Rectangle {
            x: 4
            y: slider.yOf(0) + slider.handleHeight / 2
            width: 16
            height: 1
            color: Theme.gray1
        }
        Image {
            objectName: "faderHandle"
            y: slider.yOf(slider.value)
            width: 24
            height: slider.handleHeight
            sourceSize: Qt.size(48, 24)
            source: "qrc:/images/fader-handle.svg"
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            preventStealing: true
            onPressed: slider.moveTo(slider.valueAt(mouse.y))
            onPositionChanged: if (pressed) slider.moveTo(slider.valueAt(mouse.y))
            onDoubleClicked: slider.moveTo(0)
            onWheel: {
                var step = GainWheel.gainStep(wheel, 1, 10)
                if (step === null)
                    wheel.accepted = false
                else if (step !== 0)
                    slider.moveTo(slider.value + step)
            }
        }
        ToolTip.visible: area.containsMouse
        ToolTip.delay: 500
        ToolTip.text: "Digital Gain"
        ShortcutsTip {
            control: track
            shown: area.containsMouse
            text: "SHORTCUTS:\n+/-1dB: ctrl + mouse wheel\n+/-0.1dB: ctrl + shift + mouse wheel\n0dB: ctrl + mouse double click"
        }
    }

    ScaleLabels { id: rightLabels; x: track.x + track.width + 2 }

    Image {
        objectName: "linkButton"
        anchors.right: parent.right
        anchors.top: parent.top
        width: 20
        height: 20
        sourceSize: Qt.size(40, 40)
        source: slider.linked ? "qrc:/images/link.svg" : "qrc:/images/unlink.svg"
        MouseArea {
            id: linkArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: slider.linkClicked()
        }
        ToolTip.visible: linkArea.containsMouse
        ToolTip.delay: 500
        ToolTip.text: "Link"
    }
}
