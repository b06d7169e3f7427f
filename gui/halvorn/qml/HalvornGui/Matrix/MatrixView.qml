// The mixer matrix of one card: the Advanced/Reduced switch, then the grid
// of input columns and output rows with a square per cross-point. The
// toggles of the corner show or hide the host streams and connectors.
import QtQuick 2.15
import QtQuick.Controls 2.15
import Halvorn 1.0
import qml.Theme 1.0
import qml.Components 1.0
import qml.HalvornGui 1.0
import "../channel_visibility.js" as ChannelVisibility

Item {
    id: view
    property Mixer mixer
    property bool inputsVisible: true
    property bool playbackVisible: true
    property bool outputsVisible: true
    property bool recordVisible: true
    readonly property bool liteAES: false
    // The square under the mouse, for the shortcuts tooltip.
    property Item hoveredSquare: null
    readonly property int cellSpacing: 2

    function channelShown(channel, connectorsVisible, hostStreamsVisible) {
        return channel !== null && view.mixer !== null && ChannelVisibility.shown(channel.internal, channel.type === Channel.AES,
                                                           connectorsVisible, hostStreamsVisible,
                                                           view.mixer.mode === Mixer.Lite, view.liteAES)
    }

    // The reduced matrix offers only the cross-points whose input and
    // output have the same parity; the advanced one offers all. Applied on
    // each change of the flag and to the mixer of each card shown.
    function applyReducedMatrix() {
        if (!mixer)
            return
        var reduced = mixer.reducedMatrix
        for (var i = 0; i < mixer.nbChannelsIn; ++i)
            for (var j = 0; j < mixer.nbChannelsOut; ++j)
                mixer.route(i, j).available = !reduced || (i % 2 === j % 2)
    }
    function showMode() { modeSwitch.checked = !mixer || !mixer.reducedMatrix }

    onMixerChanged: { showMode(); applyReducedMatrix() }
    Connections {
        target: view.mixer
        function onReducedMatrixChanged() { view.showMode(); view.applyReducedMatrix() }
    }

    Row {
        id: modeRow
        spacing: 20
        height: 30
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Matrix Mode"
            font.pixelSize: 16
            font.bold: true
            color: Theme.white1
        }
        OstrelSwitch {
            id: modeSwitch
            objectName: "matrixModeSwitch"
            anchors.verticalCenter: parent.verticalCenter
            text: checked ? "Advanced" : "Reduced"
            checked: true
            onToggled: {
                if (!view.mixer)
                    return
                if (checked)
                    view.mixer.reducedMatrix = false
                else
                    reducedDialog.open()
            }
            ToolTip.visible: hovered
            ToolTip.delay: 500
            ToolTip.text: "Switch to Reduced Matrix Mode / Advanced Matrix Mode"
        }
    }

    ScrollView {
        id: scroller
        anchors.top: modeRow.bottom
        anchors.topMargin: 20
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        contentWidth: grid.width
        contentHeight: grid.height
        ScrollBar.horizontal.policy: ScrollBar.AsNeeded
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        // Not dragged; the wheel scrolls.
        Component.onCompleted: contentItem.interactive = false
        WheelScroller {
            parent: scroller
            anchors.fill: parent
            z: -1
            flickable: scroller.contentItem
        }

        Item {
            id: grid
            // The corner square; the headers are 6 shorter, a gap before the squares.
            readonly property int headerSpace: 200
            width: 20 + headerSpace + inputHeaders.width
            height: 20 + headerSpace + outputRows.height

            Rectangle {
                objectName: "matrixCorner"
                width: 20
                height: 20
                color: Theme.blue1
            }
            Rectangle {
                x: 20
                width: parent.width - 20
                height: 20
                color: Theme.blue2
                Text {
                    x: grid.headerSpace + (inputHeaders.width - width) / 2
                    anchors.verticalCenter: parent.verticalCenter
                    text: "IN"
                    font.pixelSize: 16
                    font.bold: true
                    color: Theme.white1
                }
            }
            Rectangle {
                y: 20
                width: 20
                height: parent.height - 20
                color: Theme.blue2
                Text {
                    objectName: "outBarText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: grid.headerSpace + (outputRows.height - height) / 2
                    rotation: -90
                    text: "OUT"
                    font.pixelSize: 16
                    font.bold: true
                    color: Theme.white1
                }
            }
            MatrixCorner {
                x: 20
                y: 20
                playbackVisible: view.playbackVisible
                inputsVisible: view.inputsVisible
                recordVisible: view.recordVisible
                outputsVisible: view.outputsVisible
                onPlaybackToggled: view.playbackVisible = !view.playbackVisible
                onInputsToggled: view.inputsVisible = !view.inputsVisible
                onRecordToggled: view.recordVisible = !view.recordVisible
                onOutputsToggled: view.outputsVisible = !view.outputsVisible
            }

            Row {
                id: inputHeaders
                x: 20 + grid.headerSpace
                y: 20
                spacing: view.cellSpacing
                Repeater {
                    model: view.mixer ? view.mixer.nbChannelsIn : 0
                    delegate: MatrixInputHeader {
                        objectName: "matrixInputHeader"
                        channel: view.mixer ? view.mixer.channelIn(index) : null
                        visible: view.channelShown(channel, view.inputsVisible, view.playbackVisible)
                    }
                }
            }

            Column {
                id: outputRows
                x: 20
                y: 20 + grid.headerSpace
                spacing: view.cellSpacing
                Repeater {
                    model: view.mixer ? view.mixer.nbChannelsOut : 0
                    delegate: Row {
                        id: outputRow
                        readonly property int outputIndex: index
                        readonly property Channel channel: view.mixer ? view.mixer.channelOut(index) : null
                        visible: view.channelShown(channel, view.outputsVisible, view.recordVisible)
                        spacing: 6
                        MatrixOutputHeader {
                            objectName: "matrixOutputHeader"
                            channel: outputRow.channel
                        }
                        Row {
                            spacing: view.cellSpacing
                            Repeater {
                                model: view.mixer ? view.mixer.nbChannelsIn : 0
                                delegate: MatrixSquare {
                                    objectName: "matrixSquare"
                                    readonly property int inputIndex: index
                                    readonly property int outputIndex: outputRow.outputIndex
                                    route: view.mixer ? view.mixer.route(index, outputRow.outputIndex) : null
                                    visible: view.mixer !== null && view.channelShown(view.mixer.channelIn(index), view.inputsVisible,
                                                               view.playbackVisible)
                                    onHoveredChanged: {
                                        if (hovered)
                                            view.hoveredSquare = this
                                        else if (view.hoveredSquare === this)
                                            view.hoveredSquare = null
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // The squares' shortcuts, at the view's top right after a square has
    // been hovered for 500 ms. Drawn in the view, not as a second tooltip
    // pop-up: the square's own tooltip is open at the same time.
    Timer {
        id: shortcutsDelay
        interval: 500
        running: view.hoveredSquare !== null
    }
    Rectangle {
        objectName: "matrixShortcuts"
        readonly property alias text: shortcutsText.text
        anchors.right: parent.right
        anchors.top: parent.top
        z: 1
        visible: view.hoveredSquare !== null && !shortcutsDelay.running
        width: shortcutsText.implicitWidth + 16
        height: shortcutsText.implicitHeight + 12
        radius: 3
        color: Theme.blue2
        border.color: Theme.gray1
        Text {
            id: shortcutsText
            anchors.centerIn: parent
            text: "Shortcuts:\n+/-1dB: ctrl + mouse wheel\n+/-0.1dB: ctrl + shift + mouse wheel\n0dB: ctrl + mouse double click"
            font.pixelSize: 12
            color: Theme.white1
        }
    }

    ReducedMatrixDialog {
        id: reducedDialog
        objectName: "reducedMatrixDialog"
        onConfirmed: if (view.mixer) view.mixer.reducedMatrix = true
        onRefused: if (view.mixer) view.mixer.reducedMatrix = false
        onClosed: view.showMode()
    }
}
