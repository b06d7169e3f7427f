// Shown while no card is detected; it cannot be dismissed.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import qml.Theme 1.0
import qml.Components 1.0

SimpleDialog {
    height: 300
    blocked: true
    showHeader: false

    WarningIcon {}
    DialogText {
        objectName: "noCardText"
        text: "No Ostrel Card was detected."
    }
}
