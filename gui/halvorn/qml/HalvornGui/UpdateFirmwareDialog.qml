// A card's firmware update under way, then its result: the shutdown offer
// on success, the error and another try on failure. It cannot be
// dismissed.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtQuick.Controls 2.15
import Halvorn 1.0
import qml.Theme 1.0
import qml.Components 1.0

SimpleDialog {
    id: dialog
    width: 600
    blocked: true
    showHeader: false

    property Card card
    property string fileName: ""
    property string errorText: ""
    property string state: "FIRMWARE_UPDATING"
    signal shutDownRequested()

    // Opened before the update starts, so that a result arriving at once
    // still finds the dialog listening.
    function start(c, f) {
        card = c
        fileName = f
        errorText = ""
        state = "FIRMWARE_UPDATING"
        open()
    }

    Connections {
        target: dialog.card
        function onFirmwareUpdateCompleted() { dialog.state = "FIRMWARE_UPDATE_SUCCESS" }
        function onFirmwareUpdateFailed(error) {
            dialog.errorText = error
            dialog.state = "FIRMWARE_UPDATE_FAILURE"
        }
    }

    readonly property string cardName: card ? card.name : ""

    // Updating.
    Image {
        objectName: "loadingImage"
        visible: dialog.state === "FIRMWARE_UPDATING"
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: 120
        Layout.preferredHeight: 120
        sourceSize: Qt.size(120, 120)
        source: "qrc:/images/loading.svg"
        RotationAnimator on rotation {
            running: dialog.visible && dialog.state === "FIRMWARE_UPDATING"
            from: 0
            to: 360
            duration: 1200
            loops: Animation.Infinite
        }
    }
    DialogText {
        objectName: "updatingText"
        visible: dialog.state === "FIRMWARE_UPDATING"
        text: "Please wait while firmware is being uploaded on %1.\nThe procedure should take 3 minutes.".arg(dialog.cardName)
    }

    // Success.
    DialogText {
        objectName: "successText"
        visible: dialog.state === "FIRMWARE_UPDATE_SUCCESS"
        text: "Firmware was succesfully uploaded on card %1.".arg(dialog.cardName)
    }
    WarningIcon { visible: dialog.state === "FIRMWARE_UPDATE_SUCCESS" }
    DialogText {
        visible: dialog.state === "FIRMWARE_UPDATE_SUCCESS"
        text: "You must TURN OFF your computer and turn it back on again\nfor the new firmware to become effective."
        color: Theme.red1
        font.pixelSize: 14
    }
    Row {
        visible: dialog.state === "FIRMWARE_UPDATE_SUCCESS"
        Layout.alignment: Qt.AlignHCenter
        spacing: 40
        OstrelButton {
            objectName: "shutDownNowButton"
            width: 200
            text: "SHUT DOWN NOW"
            color: Theme.green1
            onClicked: {
                dialog.close()
                dialog.shutDownRequested()
            }
        }
        OstrelButton {
            objectName: "shutDownLaterButton"
            width: 200
            text: "SHUT DOWN LATER"
            color: Theme.red1
            onClicked: dialog.close()
        }
    }

    // Failure.
    DialogText {
        objectName: "failureText"
        visible: dialog.state === "FIRMWARE_UPDATE_FAILURE"
        text: "An error occurred while uploading firmware on\n%1.".arg(dialog.cardName)
    }
    DialogText {
        objectName: "errorText"
        visible: dialog.state === "FIRMWARE_UPDATE_FAILURE"
        text: "Error : %1".arg(dialog.errorText)
        font.pixelSize: 14
        font.bold: false
    }
    WarningIcon { visible: dialog.state === "FIRMWARE_UPDATE_FAILURE" }
    DialogText {
        visible: dialog.state === "FIRMWARE_UPDATE_FAILURE"
        text: "Do you want to try again ?"
        font.pixelSize: 14
    }
    Row {
        visible: dialog.state === "FIRMWARE_UPDATE_FAILURE"
        Layout.alignment: Qt.AlignHCenter
        spacing: 120
        OstrelButton {
            objectName: "retryYesButton"
            text: "YES"
            color: Theme.green1
            onClicked: {
                dialog.state = "FIRMWARE_UPDATING"
                dialog.card.updateFirmware(dialog.fileName)
            }
        }
        OstrelButton {
            objectName: "retryNoButton"
            text: "NO"
            color: Theme.red1
            onClicked: dialog.close()
        }
    }
}
