// The GPIO view of one card: the GPI table and the GPO table side by side.
import QtQuick 2.15
import QtQuick.Controls 2.15
import Halvorn 1.0
import qml.HalvornGui 1.0

ScrollView {
    id: view
    clip: true
    property Card card

    // Not dragged; the wheel scrolls.
    Component.onCompleted: contentItem.interactive = false
    WheelScroller {
        parent: view
        anchors.fill: parent
        z: -1
        flickable: view.contentItem
    }

    Row {
        spacing: 80
        GpiosTable {
            objectName: "gpiTable"
            card: view.card
            io: Gpio.In
        }
        GpiosTable {
            objectName: "gpoTable"
            card: view.card
            io: Gpio.Out
        }
    }
}
