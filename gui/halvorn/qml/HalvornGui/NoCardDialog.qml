// Shown while no card is detected; it cannot be dismissed.
import QtQuick 2.15
import qml.Theme 1.0

DialogFrame {
    height: 300
    blocked: true
    showHeader: false

    Item { width: 1; height: 40 }
    WarningIcon {}
    DialogText {
        objectName: "noCardText"
        text: "No Ostrel Card was detected."
    }
}
