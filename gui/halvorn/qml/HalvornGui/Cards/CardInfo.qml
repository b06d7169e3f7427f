// The panel of one card: name and MASTER/SLAVE badge, serial number,
// firmware version with the update button, buffer size.
import QtQuick 2.15
import QtQuick.Controls 2.15
import Halvorn 1.0
import qml.Theme 1.0
import qml.HalvornGui 1.0

Rectangle {
    id: panel
    objectName: "cardInfo"
    width: 320
    height: rows.implicitHeight + 40
    radius: 10
    color: Theme.blue2

    property Card card
    property CardsGroup group
    readonly property bool isMaster: card !== null && group !== null && group.masterCard === card
    signal masterCardDialogRequested()
    signal firmwareDialogRequested()

    Column {
        id: rows
        anchors.fill: parent
        anchors.margins: 20
        spacing: 10

        Item {
            width: parent.width
            height: 20
            Text {
                objectName: "cardName"
                anchors.verticalCenter: parent.verticalCenter
                text: panel.card ? panel.card.name : ""
                font.pixelSize: 16
                font.bold: true
                color: Theme.white1
            }
            Badge {
                objectName: "cardBadge"
                anchors.right: parent.right
                text: panel.isMaster ? "MASTER" : "SLAVE"
                tooltip: panel.isMaster ? "Master" : "Slave"
                color: panel.isMaster ? Theme.green2 : Theme.blue1
                clickable: panel.group !== null && panel.group.nbCards > 1
                onClicked: panel.masterCardDialogRequested()
            }
        }
        Line { width: parent.width }
        InfoRow {
            label: "Serial Number"
            valueName: "serialNumber"
            value: panel.card ? panel.card.fullSerialNumber : ""
        }
        Item {
            width: parent.width
            height: 20
            InfoRow {
                label: "Firmware Version"
                valueName: "firmwareVersion"
                value: panel.card ? "%1.%2".arg(panel.card.firmwareVersion).arg(panel.card.firmwareBuildRevision) : ""
            }
            Image {
                id: uploadIcon
                objectName: "updateFirmwareButton"
                anchors.right: parent.right
                width: 20
                height: 20
                sourceSize: Qt.size(20, 20)
                source: "qrc:/images/upload.svg"
                MouseArea {
                    id: uploadArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: panel.firmwareDialogRequested()
                }
                ToolTip.visible: uploadArea.containsMouse
                ToolTip.delay: 500
                ToolTip.text: "Update Firmware"
            }
        }
        InfoRow {
            label: "Buffer Size"
            valueName: "bufferSize"
            value: panel.card ? "%1 samples".arg(panel.card.bufferSize) : ""
        }
    }
}
