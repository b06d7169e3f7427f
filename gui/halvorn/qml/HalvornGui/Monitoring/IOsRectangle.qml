// One section of the monitoring view (inputs or outputs): its two toggles
// at the left, the Analog/AES3 switch of the mixer's Lite mode (inputs),
// then the row of strips scrolling sideways, with the split and merge icons
// of the strips that allow it.
import QtQuick 2.15
import QtQuick.Controls 2.15
import Halvorn 1.0
import qml.Theme 1.0
import qml.Components 1.0
import "../channel_visibility.js" as ChannelVisibility

Rectangle {
    id: section
    property Monitoring monitoring
    property Mixer mixer
    property bool inputs: true
    property bool micAvailable: false
    property bool iosVisible: true
    property bool dawVisible: true
    property bool liteAES: false
    readonly property bool liteMode: mixer !== null && mixer.mode === Mixer.Lite
    readonly property int stripHeight: inputs ? 390 : 340
    signal meterSettingsRequested(var meters)

    height: inputs ? 410 : 360
    color: Theme.blue4
    border.color: Theme.blue2
    border.width: 1
    radius: 8

    function groupShown(group) {
        return group !== null && ChannelVisibility.shown(group.internal, group.type === Channel.AES,
                                                         section.iosVisible, section.dawVisible,
                                                         section.liteMode, section.liteAES)
    }

    Column {
        id: toggles
        x: 10
        y: 10
        width: 40
        height: section.stripHeight
        spacing: 10
        readonly property int toggleHeight: (height - spacing - (liteSwitch.visible ? liteSwitch.height + spacing : 0)) / 2
        SectionToggle {
            objectName: "iosToggle"
            anchors.horizontalCenter: parent.horizontalCenter
            height: toggles.toggleHeight
            text: section.inputs ? "INPUTS" : "OUTPUTS"
            on: section.iosVisible
            onClicked: section.iosVisible = !section.iosVisible
        }
        SectionToggle {
            objectName: "dawToggle"
            anchors.horizontalCenter: parent.horizontalCenter
            height: toggles.toggleHeight
            text: section.inputs ? "PLAYBACK" : "RECORD"
            on: section.dawVisible
            onClicked: section.dawVisible = !section.dawVisible
        }
        OstrelSwitch {
            id: liteSwitch
            objectName: "liteAesSwitch"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: section.inputs && section.liteMode
            horizontal: false
            fontSize: 10
            text: checked ? "AES3" : "Analog"
            checked: section.liteAES
            onToggled: section.liteAES = checked
        }
    }

    Flickable {
        id: row
        x: toggles.x + toggles.width + 10
        y: 10
        width: section.width - x - 10
        height: section.stripHeight + 10  // room for the split icons below the strips
        clip: true
        interactive: false
        contentWidth: strips.width + 10  // room for the last merge icon
        contentHeight: height
        // Below the strips' edge icons, which lie over its track.
        ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded; z: -1 }

        Row {
            id: strips
            objectName: "stripsRow"
            spacing: 6
            Repeater {
                model: section.monitoring ? section.monitoring.nbChannelsGroups : 0
                delegate: Item {
                    id: place
                    readonly property ChannelsGroup group: section.monitoring ? section.monitoring.channelsGroup(index) : null
                    readonly property int count: section.monitoring ? section.monitoring.nbChannelsGroups : 0
                    width: monitor.width
                    height: monitor.height
                    visible: section.groupShown(group)
                    // The icons on a strip's edges lie over its right neighbour.
                    z: count - index

                    Monitor {
                        id: monitor
                        objectName: "monitor"
                        monitoring: section.monitoring
                        group: place.group
                        groupIndex: index
                        micAvailable: section.micAvailable
                        onMeterSettingsRequested: section.meterSettingsRequested(meters)
                    }
                    EdgeIcon {
                        objectName: "splitIcon"
                        visible: place.count > 0 && section.monitoring.canChannelSplit(index)
                        x: (monitor.width - width) / 2
                        y: monitor.height - height / 2
                        source: "qrc:/images/split.svg"
                        tooltip: "Split channels"
                        onClicked: section.monitoring.splitChannels(index)
                    }
                    EdgeIcon {
                        objectName: "mergeIcon"
                        visible: place.count > 0 && section.monitoring.canChannelMerge(index)
                        x: monitor.width - width / 2
                        y: monitor.height - height - 6
                        source: "qrc:/images/merge.svg"
                        tooltip: "Merge channels"
                        onClicked: section.monitoring.mergeChannels(index)
                    }
                }
            }
        }
    }

    // The wheel over the strips scrolls them sideways while they do not
    // fit; otherwise it scrolls the view.
    MouseArea {
        anchors.fill: row
        z: -1
        acceptedButtons: Qt.NoButton
        onWheel: {
            var maxX = Math.max(0, row.contentWidth - row.width)
            if (maxX === 0) {
                wheel.accepted = false
                return
            }
            var step = wheel.angleDelta.y !== 0 ? wheel.angleDelta.y : wheel.angleDelta.x
            row.contentX = Math.max(0, Math.min(maxX, row.contentX - step))
        }
    }
}
