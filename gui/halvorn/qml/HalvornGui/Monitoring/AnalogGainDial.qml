// The analog or microphone gain dial (30×30): its pointer sweeps 280°
// (-140° at `from`, +140° at `to`). Dragging gives the gain at the
// pointer's angle, rounded to the step and held at the ends; with Ctrl the
// wheel moves it by 10 per notch (5 with Shift); a double-click gives 0.
// It shows `value` and tells each new value by `moved`.
import QtQuick 2.15
import QtQuick.Controls 2.15
import "../gain_wheel.js" as GainWheel

Item {
    id: dial
    property int value: 0
    property int from: 0
    property int to: 100
    property int stepSize: 5
    property bool micMode: false
    property string tooltip: ""
    readonly property real angle: to > from ? -140 + 280 * (Math.max(from, Math.min(to, value)) - from) / (to - from) : 0
    readonly property bool hovered: area.containsMouse
    signal moved(int value)
    width: 30
    height: 30

    function held(v) { return Math.max(from, Math.min(to, v)) }
    function moveTo(v) {
        v = held(v)
        if (v !== value)
            moved(v)
    }
    // The gain at the angle of a point of the dial (0° up, clockwise);
    // none at its centre, where the angle means nothing.
    function valueAt(x, y) {
        if (Math.abs(x - width / 2) < 3 && Math.abs(y - height / 2) < 3)
            return value
        var degrees = Math.atan2(x - width / 2, height / 2 - y) * 180 / Math.PI
        if (degrees >= 140)
            return to
        if (degrees <= -140)
            return from
        var v = from + (degrees + 140) / 280 * (to - from)
        return held(Math.round(v / stepSize) * stepSize)
    }

    Image {
        objectName: micMode ? "micDial" : "analogDial"
        anchors.fill: parent
        sourceSize: Qt.size(60, 60)
        source: dial.micMode ? "qrc:/images/dial-mic.svg" : "qrc:/images/dial-line.svg"
        rotation: dial.angle
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        preventStealing: true
        onPressed: dial.moveTo(dial.valueAt(mouse.x, mouse.y))
        onPositionChanged: if (pressed) dial.moveTo(dial.valueAt(mouse.x, mouse.y))
        onDoubleClicked: dial.moveTo(0)
        onWheel: {
            var step = GainWheel.gainStep(wheel, 5, 10)
            if (step === null)
                wheel.accepted = false
            else if (step !== 0)
                dial.moveTo(dial.value + step)
        }
    }

    ToolTip.visible: area.containsMouse && tooltip !== ""
    ToolTip.delay: 500
    ToolTip.text: tooltip
    ShortcutsTip {
        control: dial
        shown: area.containsMouse
        text: "SHORTCUTS:\n+/-1dB: ctrl + mouse wheel\n+/-0.5dB: ctrl + shift + mouse wheel\n0dB: ctrl + mouse double click"
    }
}
