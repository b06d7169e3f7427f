// The clock panel of one card group: the master card, the current source
// with its rate and lock, the prioritised source, the internal rate (only
// on the internal clock) and the group's slaves.
import QtQuick 2.15
import QtQuick.Controls 2.15
import Halvorn 1.0
import qml.Theme 1.0
import qml.Components 1.0
import qml.HalvornGui 1.0

Rectangle {
    id: panel
    objectName: "clockInfo"
    width: 320
    implicitHeight: rows.implicitHeight + 40
    radius: 10
    color: Theme.blue2

    property CardsGroup group
    readonly property Clock clock: group ? group.clock : null
    readonly property SyncSource current: clock ? clock.currentSource : null
    readonly property bool severalCards: group !== null && group.nbCards > 1
    property bool slavesOpen: false
    signal masterCardDialogRequested()

    function rateText(source) {
        if (!source)
            return ""
        return source.samplingRate === 0 ? "-" : source.samplingRate + " Hz"
    }

    Column {
        id: rows
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 20
        spacing: 10

        Item {
            width: parent.width
            height: 20
            Text {
                objectName: "masterName"
                anchors.verticalCenter: parent.verticalCenter
                text: panel.group && panel.group.masterCard ? panel.group.masterCard.name : ""
                font.pixelSize: 16
                font.bold: true
                color: Theme.white1
            }
            Badge {
                objectName: "clockBadge"
                anchors.right: parent.right
                text: "MASTER"
                tooltip: "Master"
                color: Theme.green2
                clickable: panel.severalCards
                onClicked: panel.masterCardDialogRequested()
            }
        }
        Line { width: parent.width }
        InfoRow {
            label: "Sampling Rate"
            valueName: "samplingRate"
            value: panel.rateText(panel.current)
        }
        Item {
            width: parent.width
            height: 20
            InfoRow {
                label: "Sync Source"
                valueName: "syncSource"
                value: panel.current ? panel.current.name : "Unknown"
            }
            PadLock {
                objectName: "currentPadLock"
                anchors.right: parent.right
                locked: panel.current !== null && panel.current.locked
            }
        }
        Line { width: parent.width }
        Text {
            text: "Prioritized Source"
            font.pixelSize: 12
            font.bold: true
            color: Theme.white1
        }
        OstrelComboBox {
            id: prioritySelector
            objectName: "prioritySelector"
            width: parent.width
            height: 30
            model: panel.clock ? panel.clock.sourcesList : []
            currentIndex: panel.clock && panel.clock.prioritizedSource ? panel.clock.prioritizedSource.type : -1
            delegate: ItemDelegate {
                width: prioritySelector.width
                height: 30
                readonly property SyncSource source: panel.clock ? panel.clock.source(index) : null
                background: Rectangle { color: highlighted ? Theme.blue2 : Theme.blue4 }
                highlighted: prioritySelector.highlightedIndex === index
                contentItem: Row {
                    spacing: 10
                    Text {
                        width: 100
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData
                        font.pixelSize: 12
                        color: Theme.white1
                    }
                    Text {
                        width: 80
                        anchors.verticalCenter: parent.verticalCenter
                        text: panel.rateText(source)
                        font.pixelSize: 12
                        color: Theme.white1
                    }
                    PadLock {
                        anchors.verticalCenter: parent.verticalCenter
                        locked: source !== null && source.locked
                    }
                }
            }
            onActivated: if (panel.clock) panel.clock.prioritizedSource = panel.clock.source(index)
            // Picking a row sets the box's index itself: the model's signal
            // keeps it on the source the clock really holds.
            Connections {
                target: panel.clock
                function onPrioritizedSourceChanged(source) { prioritySelector.currentIndex = source ? source.type : -1 }
            }
        }
        // The internal rate is shown only while the card follows its own
        // clock.
        Column {
            objectName: "internalRateSection"
            width: parent.width
            spacing: 10
            visible: panel.current !== null && panel.current.type === SyncSource.Internal
            Line { width: parent.width }
            Text {
                text: "Internal Sampling Rate"
                font.pixelSize: 12
                font.bold: true
                color: Theme.white1
            }
            OstrelComboBox {
                id: rateSelector
                objectName: "rateSelector"
                width: parent.width
                height: 30
                model: panel.clock ? panel.clock.internalSamplingRatesList : []
                currentIndex: panel.clock ? panel.clock.internalSamplingRateIndex : -1
                onActivated: if (panel.clock) panel.clock.internalSamplingRateIndex = index
                // A refused change comes back as the index the card kept.
                Connections {
                    target: panel.clock
                    function onInternalSamplingRateIndexChanged(index) { rateSelector.currentIndex = index }
                }
            }
        }
        Column {
            objectName: "slavesSection"
            width: parent.width
            spacing: 10
            visible: panel.severalCards
            Line { width: parent.width }
            Item {
                width: parent.width
                height: 20
                Image {
                    id: arrow
                    anchors.verticalCenter: parent.verticalCenter
                    width: 12
                    height: 12
                    sourceSize: Qt.size(12, 12)
                    source: "qrc:/images/arrow.svg"
                    rotation: panel.slavesOpen ? -90 : 0
                }
                Text {
                    anchors.left: arrow.right
                    anchors.leftMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: "SLAVES"
                    font.pixelSize: 14
                    font.bold: true
                    color: Theme.white1
                }
                Rectangle {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    radius: 10
                    color: Theme.blue1
                    Text {
                        anchors.centerIn: parent
                        text: "S"
                        font.pixelSize: 12
                        font.bold: true
                        color: Theme.blue4
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: panel.slavesOpen = !panel.slavesOpen
                }
            }
            Repeater {
                model: panel.slavesOpen && panel.group ? panel.group.slavesList : []
                delegate: Text {
                    objectName: "slaveName"
                    leftPadding: 20
                    text: modelData
                    font.pixelSize: 12
                    color: Theme.white1
                }
            }
        }
    }
}
