// One cross-point of the matrix (20×20), drawn only while its route is
// available: blue1 border and a fill from the bottom in proportion to the
// gain while activated, blue2 border otherwise. A click toggles the route;
// with Ctrl the wheel moves the gain (10 per notch, 1 with Shift) and a
// double-click sets 0 dB. An unavailable route takes no input.
import QtQuick 2.15
import QtQuick.Controls 2.15
import "../gain_wheel.js" as GainWheel
import Halvorn 1.0
import qml.Theme 1.0

Item {
    id: square
    property Route route
    readonly property bool usable: route !== null && route.available
    readonly property bool hovered: area.containsMouse
    readonly property string tooltip: !route ? "" : route.activated ? (route.gain / 10) + " dB" : "Muted"
    width: 20
    height: 20

    function changeGain(step) {
        route.gain = Math.max(route.minGain, Math.min(route.maxGain, route.gain + step))
    }

    Rectangle {
        objectName: "squareFrame"
        anchors.fill: parent
        visible: square.usable
        color: Theme.blue4
        border.color: square.route && square.route.activated ? Theme.blue1 : Theme.blue2
        border.width: 1
        Rectangle {
            objectName: "squareFill"
            visible: square.route !== null && square.route.activated
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: square.route ? parent.height * (square.route.gain - square.route.minGain)
                                   / (square.route.maxGain - square.route.minGain) : 0
            color: Theme.blue1
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        enabled: square.usable
        hoverEnabled: true
        onClicked: {
            if (!(mouse.modifiers & Qt.ControlModifier))
                square.route.activated = !square.route.activated
        }
        // The second click of a double-click without Ctrl is a click too.
        onDoubleClicked: {
            if (mouse.modifiers & Qt.ControlModifier)
                square.route.gain = 0
            else
                square.route.activated = !square.route.activated
        }
        onWheel: {
            var step = GainWheel.gainStep(wheel, 1, 10)
            if (step === null)
                wheel.accepted = false
            else if (step !== 0)
                square.changeGain(step)
        }
    }

    ToolTip.visible: area.containsMouse
    ToolTip.delay: 500
    ToolTip.text: tooltip
}
