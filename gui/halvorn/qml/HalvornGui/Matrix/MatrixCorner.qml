// The 200×200 square where the input headers meet the output headers: a
// diagonal, the input toggles above it (top right), the output toggles
// below it (bottom left).
import QtQuick 2.15
import qml.Theme 1.0

Rectangle {
    id: corner
    width: 200
    height: 200
    color: Theme.blue2
    property bool playbackVisible: true
    property bool inputsVisible: true
    property bool recordVisible: true
    property bool outputsVisible: true
    signal playbackToggled()
    signal inputsToggled()
    signal recordToggled()
    signal outputsToggled()

    Rectangle {
        width: Math.SQRT2 * corner.width
        height: 1
        anchors.centerIn: parent
        rotation: 45
        color: Theme.white1
    }
    Column {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 6
        spacing: 4
        MatrixToggle {
            objectName: "playbackToggle"
            text: "PLAYBACK (DAW)"
            on: corner.playbackVisible
            onClicked: corner.playbackToggled()
        }
        MatrixToggle {
            objectName: "inputsToggle"
            text: "INPUTS"
            on: corner.inputsVisible
            onClicked: corner.inputsToggled()
        }
    }
    Column {
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 6
        spacing: 4
        MatrixToggle {
            objectName: "recordToggle"
            text: "RECORD (DAW)"
            on: corner.recordVisible
            onClicked: corner.recordToggled()
        }
        MatrixToggle {
            objectName: "outputsToggle"
            text: "OUTPUTS"
            on: corner.outputsVisible
            onClicked: corner.outputsToggled()
        }
    }
}
