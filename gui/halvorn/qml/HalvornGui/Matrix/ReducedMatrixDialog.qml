// The confirmation of the reduced matrix: YES confirms, NO and the close
// icon refuse; the dialog closes either way (Escape closes it without
// either).
import QtQuick 2.15
import qml.Components 1.0
import qml.HalvornGui 1.0

SimpleDialog {
    id: dialog
    signal confirmed()
    signal refused()
    closeOnCancel: false

    WarningIcon {}
    DialogText {
        objectName: "reducedMatrixText"
        text: "Do you want to switch to a reduced matrix ?\nYour settings will be lost."
    }
    yesNoButtons: true
    onYes: { confirmed(); close() }
    onNo: { refused(); close() }
    onCancel: { refused(); close() }
}
