// One strip of the monitoring view: a mono channel or a stereo pair (channel
// 0 and, for a pair, channel 1). Every control writes both channels (or,
// for a linked strip's gain, the monitoring's linked gain) and shows
// channel 0's values as the model signals them.
import QtQuick 2.15
import QtQuick.Controls 2.15
import Halvorn 1.0
import qml.Theme 1.0
import qml.Components 1.0
import "../channel_visibility.js" as ChannelVisibility

Rectangle {
    id: strip
    property Monitoring monitoring
    property ChannelsGroup group
    property int groupIndex: -1
    property bool micAvailable: false
    readonly property bool inputs: group !== null && group.io === Channel.In
    readonly property Channel channel0: group && group.nbChannels > 0 ? group.channel(0) : null
    readonly property Channel channel1: group && group.nbChannels > 1 ? group.channel(1) : null
    readonly property bool stereo: channel1 !== null
    readonly property var meters: channel1 ? [channel0.audioMeter, channel1.audioMeter]
                                           : channel0 ? [channel0.audioMeter] : []
    // Analog connectors of the inputs have the analog stage.
    readonly property bool analogInput: inputs && !group.internal && group.type === Channel.Analog
    readonly property bool micMode: channel0 !== null && channel0.mic
    readonly property int dialGain: !channel0 ? 0 : micMode ? channel0.micGain : channel0.analogGain
    readonly property string label: !channel0 ? ""
                                    : ChannelVisibility.label(channel0.typeName, channel0.number,
                                                              channel1 ? channel1.number : -1)
    readonly property bool soloLit: monitoring !== null && monitoring.soloIndex !== -1
                                    && (monitoring.soloIndex === groupIndex
                                        || (monitoring.nbSolos > 1 && monitoring.soloIndex + 1 === groupIndex))
    readonly property bool muteLit: channel0 !== null && channel0.mute && (!channel1 || channel1.mute)
    signal meterSettingsRequested(var meters)

    width: 160
    height: inputs ? 390 : 340
    radius: 6
    color: Theme.blue2

    function writeBoth(property, value) {
        channel0[property] = value
        if (channel1)
            channel1[property] = value
    }
    // A switch of channel 0, then copied to channel 1 (the model may refuse it).
    function switchBoth(property, on) {
        channel0[property] = on
        if (channel1)
            channel1[property] = channel0[property]
    }
    function setDialGain(value) { writeBoth(micMode ? "micGain" : "analogGain", value) }
    // A new digital gain: a linked strip moves every linked strip by the
    // same step.
    function applyGain(value) {
        value = Math.max(channel0.minGain, Math.min(channel0.maxGain, value))
        if (group.linked)
            monitoring.addLinkedGain(value - channel0.gain)
        else
            writeBoth("gain", value)
    }

    Rectangle {
        objectName: "stripTitle"
        width: parent.width
        height: 26
        radius: strip.radius
        color: strip.channel0 && strip.channel0.color.valid ? strip.channel0.color : Theme.gray1
        // Square lower corners.
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: strip.radius
            color: parent.color
        }
        Text {
            objectName: "stripLabel"
            anchors.centerIn: parent
            text: strip.label
            font.pixelSize: 12
            font.bold: true
            color: Theme.white1
        }
    }

    Column {
        x: 5
        y: 26 + 6
        width: 150
        spacing: 6

        TextField {
            id: nameField
            objectName: "stripNameField"
            width: parent.width
            height: 22
            padding: 2
            maximumLength: 16
            font.pixelSize: 12
            color: Theme.white1
            horizontalAlignment: TextInput.AlignHCenter
            selectByMouse: true
            text: strip.group ? strip.group.name : ""
            background: Rectangle {
                color: Theme.blue4
                border.color: nameField.activeFocus ? Theme.blue1 : Theme.blue4
                radius: 2
            }
            onEditingFinished: if (strip.group) strip.group.name = text
            Connections {
                target: strip.group
                function onNameChanged(name) { nameField.text = name }
            }
        }

        Text {
            objectName: "stripKind"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: strip.stereo ? "STEREO" : "MONO"
            font.pixelSize: 12
            font.bold: true
            color: Theme.white1
        }

        // The analog stage: dial, level text and MIC/LINE; then the gain
        // field and 48V. Input strips keep the room for it so that their
        // meters line up.
        Item {
            width: parent.width
            height: 40
            visible: strip.inputs
            Row {
                anchors.centerIn: parent
                visible: strip.analogInput
                spacing: 8
                AnalogGainDial {
                    objectName: "analogGainDial"
                    anchors.verticalCenter: parent.verticalCenter
                    micMode: strip.micMode
                    value: strip.dialGain
                    from: strip.channel0 ? (strip.micMode ? strip.channel0.minMicGain : strip.channel0.minAnalogGain) : 0
                    to: strip.channel0 ? (strip.micMode ? strip.channel0.maxMicGain : strip.channel0.maxAnalogGain) : 0
                    stepSize: strip.micMode ? 10 : 5
                    tooltip: strip.micMode ? "Mic Preampli Gain" : "Analog Gain"
                    onMoved: strip.setDialGain(value)
                }
                Text {
                    objectName: "analogLevelText"
                    anchors.verticalCenter: parent.verticalCenter
                    readonly property real g: strip.dialGain / 10
                    text: strip.micMode ? (10 - g) + " dBu\n=\n0 dBFS"
                                        : (g < 0 ? 24 : 24 - g) + " dBu\n=\n" + (g < 0 ? g : 0) + " dBFS"
                    font.pixelSize: 10
                    lineHeight: 0.9
                    horizontalAlignment: Text.AlignHCenter
                    color: Theme.white1
                }
                OstrelSwitch {
                    id: micSwitch
                    objectName: "micLineSwitch"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: strip.micAvailable
                    horizontal: false
                    colorOn: Theme.red1
                    colorOff: Theme.blue1
                    fontSize: 10
                    text: checked ? "MIC" : "LINE"
                    checked: strip.micMode
                    onToggled: strip.switchBoth("mic", checked)
                    Connections {
                        target: strip.channel0
                        function onMicChanged(on) { micSwitch.checked = on }
                    }
                    ToolTip.visible: hovered
                    ToolTip.delay: 500
                    ToolTip.text: "Switch to Line Mode / Mic Mode"
                }
            }
        }
        Item {
            width: parent.width
            height: 22
            visible: strip.inputs
            Row {
                anchors.centerIn: parent
                visible: strip.analogInput
                spacing: 8
                GainField {
                    objectName: "analogGainField"
                    value: strip.dialGain
                    digits: 2
                    tooltip: strip.micMode ? "Mic Gain" : "Analog Gain"
                    onEdited: strip.setDialGain(tenths)
                }
                StripButton {
                    objectName: "phantomButton"
                    visible: strip.micMode
                    width: 40
                    height: 22
                    text: "48V"
                    litColor: Theme.red1
                    lit: strip.channel0 !== null && strip.channel0.phantom
                    tooltip: "Phantom Power"
                    onClicked: strip.switchBoth("phantom", !strip.channel0.phantom)
                }
            }
        }

        Row {
            height: 150
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10
            AudioMeterGauge {
                objectName: "meterGauge"
                height: parent.height
                meters: strip.meters
                settingsEnabled: strip.inputs
                onSettingsRequested: strip.meterSettingsRequested(strip.meters)
            }
            GainSlider {
                objectName: "gainSlider"
                height: parent.height
                value: strip.channel0 ? strip.channel0.gain : 0
                from: strip.channel0 ? strip.channel0.minGain : -900
                to: strip.channel0 ? strip.channel0.maxGain : 120
                linked: strip.group !== null && strip.group.linked
                onMoved: strip.applyGain(value)
                onLinkClicked: strip.group.linked = !strip.group.linked
            }
        }

        LevelDisplay {
            objectName: "levelDisplay"
            meters: strip.meters
            gain: strip.channel0 ? strip.channel0.gain : 0
            onGainEdited: strip.applyGain(tenths)
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12
            StripButton {
                objectName: "soloButton"
                text: "S"
                litColor: Theme.yellow1
                lit: strip.soloLit
                tooltip: "Solo"
                onClicked: strip.monitoring.activateSolo(strip.soloLit ? -1 : strip.groupIndex)
            }
            StripButton {
                objectName: "muteButton"
                text: "M"
                litColor: Theme.red1
                lit: strip.muteLit
                tooltip: "Mute"
                onClicked: if (strip.monitoring.soloIndex === -1) strip.switchBoth("mute", !strip.muteLit)
            }
        }
    }
}
