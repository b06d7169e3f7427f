// One table of a card's GPIOs: number, description field and state (a text
// for an input, a switch for an output).
import QtQuick 2.15
import QtQuick.Controls 2.15
import Halvorn 1.0
import qml.Theme 1.0
import qml.Components 1.0

Column {
    id: table
    property Card card
    property int io: Gpio.In
    readonly property bool outputs: io === Gpio.Out
    readonly property int stateWidth: outputs ? 150 : 120
    spacing: 0

    component Cell: Rectangle {
        property alias text: label.text
        height: 40
        color: Theme.blue2
        border.color: Theme.blue4
        Text {
            id: label
            anchors.centerIn: parent
            font.pixelSize: 14
            font.bold: true
            color: Theme.white1
        }
    }

    Row {
        Cell { width: 80; text: table.outputs ? "GPO" : "GPI" }
        Cell { width: 250; text: "DESCRIPTION" }
        Cell { width: table.stateWidth; text: "STATE" }
    }

    Repeater {
        model: table.card ? (table.outputs ? table.card.nbGpos : table.card.nbGpis) : 0
        delegate: Row {
            id: line
            objectName: table.outputs ? "gpoLine" : "gpiLine"
            readonly property Gpio gpio: table.card ? (table.outputs ? table.card.gpo(index) : table.card.gpi(index)) : null

            Cell { width: 80; text: line.gpio ? line.gpio.index + 1 : "" }
            Rectangle {
                width: 250
                height: 40
                color: Theme.blue4
                border.color: Theme.blue2
                TextField {
                    id: description
                    objectName: "descriptionField"
                    anchors.fill: parent
                    anchors.margins: 4
                    maximumLength: 24
                    font.pixelSize: 12
                    color: Theme.white1
                    selectByMouse: true
                    background: Item {}
                    text: line.gpio ? line.gpio.description : ""
                    onEditingFinished: if (line.gpio) line.gpio.description = text
                    Connections {
                        target: line.gpio
                        function onDescriptionChanged(text) { description.text = text }
                    }
                }
            }
            Rectangle {
                width: table.stateWidth
                height: 40
                color: Theme.blue4
                border.color: Theme.blue2
                Text {
                    objectName: "gpiState"
                    visible: !table.outputs
                    anchors.centerIn: parent
                    text: line.gpio && line.gpio.activated ? "Close" : "Open"
                    font.pixelSize: 12
                    color: Theme.white1
                }
                OstrelSwitch {
                    id: gpoSwitch
                    objectName: "gpoSwitch"
                    visible: table.outputs
                    anchors.centerIn: parent
                    text: checked ? "Close" : "Open"
                    checked: line.gpio !== null && line.gpio.activated
                    onClicked: if (line.gpio) line.gpio.activated = checked
                    Connections {
                        target: line.gpio
                        function onActivatedChanged(on) { gpoSwitch.checked = on }
                    }
                    ToolTip.visible: hovered
                    ToolTip.delay: 500
                    ToolTip.text: "Switch to Open / Close state"
                }
            }
        }
    }
}
