// The choice of a firmware file for one card, then the update.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtQuick.Controls 2.15
import QtQuick.Dialogs 1.3
import Halvorn 1.0
import qml.Theme 1.0
import qml.Components 1.0

SimpleDialog {
    id: dialog
    property Card card
    property string fileName: ""
    signal updateStarted(Card card, string fileName)

    function openFor(c) {
        card = c
        fileName = ""
        open()
    }

    // A chosen URL as a path: the scheme goes. On Windows "file:///C:/..."
    // becomes "C:/..."; elsewhere the path's own leading slash stays
    // ("file:///home/..." becomes "/home/..."), or the path would be taken
    // relative to the working folder.
    function pathOf(url) {
        var text = url.toString()
        var filePrefix = Qt.platform.os === "windows" ? /^file:\/\/\/|qrc:\/\/|http:\/\// : /^file:\/\/|qrc:\/\/|http:\/\//
        return text.replace(filePrefix, "")
    }

    function update() {
        if (fileName === "") {
            noFileDialog.open()
            return
        }
        var c = card
        var f = fileName
        close()
        updateStarted(c, f)
        c.updateFirmware(f)
    }

    DialogText { text: "FIRMWARE UPDATE"; font.pixelSize: 20 }
    Grid {
        columns: 3
        columnSpacing: 20
        rowSpacing: 20
        verticalItemAlignment: Grid.AlignVCenter
        DialogText { text: "Ostrel Card"; font.pixelSize: 14 }
        DialogText {
            objectName: "firmwareCardName"
            text: dialog.card ? dialog.card.name : ""
            font.pixelSize: 14
            font.bold: false
        }
        Item { width: 1; height: 1 }
        DialogText { text: "Firmware File"; font.pixelSize: 14 }
        DialogText {
            objectName: "firmwareFileName"
            width: Math.max(200, implicitWidth)
            text: dialog.fileName
            visible: dialog.fileName !== ""
            font.pixelSize: 14
            font.bold: false
            horizontalAlignment: Text.AlignLeft
        }
        OstrelButton {
            objectName: "browseButton"
            text: "BROWSE"
            color: Theme.blue1
            onClicked: fileDialog.open()
        }
    }
    OstrelButton {
        objectName: "updateButton"
        Layout.alignment: Qt.AlignHCenter
        text: "UPDATE"
        color: Theme.orange1
        onClicked: dialog.update()
    }

    FileDialog {
        id: fileDialog
        title: "Firmware File Selection"
        nameFilters: ["bin files (*.bin)"]
        selectExisting: true
        onAccepted: dialog.fileName = dialog.pathOf(fileUrl)
    }

    SimpleDialog {
        id: noFileDialog
        objectName: "noFirmwareFileDialog"
        imageSource: "qrc:/common/images/warning.svg"
        contentText: "Please select a valid firmware file to update."
        okButton: true
        onOk: close()
    }
}
