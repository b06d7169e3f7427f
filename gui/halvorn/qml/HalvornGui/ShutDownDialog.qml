// The offer to power the computer off now (after a firmware update). It
// cannot be dismissed.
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

    DialogText { text: "Are you sure you want to shut down your computer ?" }
    WarningIcon {}
    DialogText {
        text: "All open applications will be closed and data may not be saved."
        font.pixelSize: 14
        font.bold: false
    }
    Row {
        Layout.alignment: Qt.AlignHCenter
        spacing: 40
        OstrelButton {
            objectName: "shutDownYesButton"
            text: "YES"
            color: Theme.green1
            onClicked: {
                dialog.close()
                Halvorn.shutdown()
            }
        }
        OstrelButton {
            objectName: "shutDownNoButton"
            width: 300
            text: "NO, I WILL SHUT DOWN LATER"
            color: Theme.red1
            onClicked: dialog.close()
        }
    }
}
