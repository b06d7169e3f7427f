// One group's ASIO channel ranges, as 1-based channel numbers: from and to
// for the inputs and the outputs. Each spin box is bounded as the table of
// ranges gives it; a stored channel that its range refuses is shown at the
// limit, marked red, and left in the store until the user changes it.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import qml.Theme 1.0
import qml.Components 1.0

Rectangle {
    id: rect
    objectName: "asioDeviceRect"
    property var group: null
    property var brennick: null
    color: Theme.blue2
    implicitHeight: layout.implicitHeight + 20

    readonly property int nbIn: brennick ? brennick.nbChannelsIn : 0
    readonly property int nbOut: brennick ? brennick.nbChannelsOut : 0
    readonly property int firstIn: brennick ? brennick.firstAsioChannelIn + 1 : 1
    readonly property int lastIn: brennick ? brennick.lastAsioChannelIn + 1 : 1
    readonly property int firstOut: brennick ? brennick.firstAsioChannelOut + 1 : 1
    readonly property int lastOut: brennick ? brennick.lastAsioChannelOut + 1 : 1

    // The shown "to" channels, and the "from" channels bounded by them:
    // from the model only, so that no range waits on another spin box.
    readonly property int inToShown: bounded(lastIn, 1, nbIn)
    readonly property int inFromShown: bounded(firstIn, 1, Math.min(inToShown, nbIn))
    readonly property int outToShown: bounded(lastOut, 1, nbOut)
    readonly property int outFromShown: bounded(firstOut, 1, outToShown)

    readonly property alias inFromSpin: inFrom
    readonly property alias inToSpin: inTo
    readonly property alias outFromSpin: outFrom
    readonly property alias outToSpin: outTo

    // The shown value: the model's, bounded by the range (depending on the
    // range, so that a range that grows again shows the model's value).
    function bounded(value, from, to) {
        return Math.max(Math.min(from, to), Math.min(Math.max(from, to), value))
    }
    function refused(value, spin) {
        return value < Math.min(spin.from, spin.to) || value > Math.max(spin.from, spin.to)
    }

    ColumnLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10

        Text {
            objectName: "groupName"
            text: rect.group ? rect.group.name : ""
            color: Theme.white1
            font.pixelSize: 12
            font.bold: true
            Layout.alignment: Qt.AlignHCenter
        }
        GridLayout {
            columns: 5
            columnSpacing: 10
            rowSpacing: 10
            Layout.alignment: Qt.AlignHCenter

            Text { text: "Input Channels"; color: Theme.white1; font.pixelSize: 12; Layout.preferredWidth: 110 }
            Text { text: "from"; color: Theme.white1; font.pixelSize: 12 }
            OstrelSpinBox {
                id: inFrom
                objectName: "inFromSpin"
                from: 1
                to: Math.min(rect.inToShown, rect.nbIn)
                value: rect.bounded(rect.firstIn, from, to)
                warning: rect.refused(rect.firstIn, inFrom)
                onValueModified: rect.brennick.firstAsioChannelIn = value - 1
            }
            Text { text: "to"; color: Theme.white1; font.pixelSize: 12 }
            OstrelSpinBox {
                id: inTo
                objectName: "inToSpin"
                from: Math.max(1, rect.inFromShown)
                to: rect.nbIn
                value: rect.bounded(rect.lastIn, from, to)
                warning: rect.refused(rect.lastIn, inTo)
                onValueModified: rect.brennick.lastAsioChannelIn = value - 1
            }

            Text { text: "Output Channels"; color: Theme.white1; font.pixelSize: 12; Layout.preferredWidth: 110 }
            Text { text: "from"; color: Theme.white1; font.pixelSize: 12 }
            OstrelSpinBox {
                id: outFrom
                objectName: "outFromSpin"
                from: 1
                to: rect.outToShown
                value: rect.bounded(rect.firstOut, from, to)
                warning: rect.refused(rect.firstOut, outFrom)
                onValueModified: rect.brennick.firstAsioChannelOut = value - 1
            }
            Text { text: "to"; color: Theme.white1; font.pixelSize: 12 }
            OstrelSpinBox {
                id: outTo
                objectName: "outToSpin"
                // From the first output as for the inputs: below it the
                // driver would be given no channel or a negative count.
                from: Math.max(1, rect.outFromShown)
                to: rect.nbOut
                value: rect.bounded(rect.lastOut, from, to)
                warning: rect.refused(rect.lastOut, outTo)
                onValueModified: rect.brennick.lastAsioChannelOut = value - 1
            }
        }
        Text {
            objectName: "refusedNote"
            visible: inFrom.warning || inTo.warning || outFrom.warning || outTo.warning
            text: "The channels marked in red are outside the card's channels:\n"
                  + "they are shown at the nearest channel until you change them."
            color: Theme.red1
            font.pixelSize: 12
            horizontalAlignment: Text.AlignHCenter
            Layout.alignment: Qt.AlignHCenter
        }
    }
}
