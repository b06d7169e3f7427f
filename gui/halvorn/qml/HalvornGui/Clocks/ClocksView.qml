// The clocks view: one clock panel per card group, in a grid of 4 columns
// and 2 rows, each half the view high.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Halvorn 1.0
import qml.HalvornGui 1.0

ScrollView {
    id: view
    clip: true
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
    ScrollBar.vertical.policy: ScrollBar.AsNeeded

    signal masterCardDialogRequested(CardsGroup group)

    // Not dragged; the wheel scrolls.
    Component.onCompleted: contentItem.interactive = false
    WheelScroller {
        parent: view
        anchors.fill: parent
        z: -1
        flickable: view.contentItem
    }

    GridLayout {
        id: grid
        columns: 4
        rowSpacing: 20
        columnSpacing: 20

        Repeater {
            model: Halvorn.nbGroups
            delegate: ClockInfo {
                group: Halvorn.group(index)
                Layout.alignment: Qt.AlignTop | Qt.AlignLeft
                Layout.preferredHeight: Math.max(implicitHeight, (view.height - grid.rowSpacing) / 2)
                onMasterCardDialogRequested: view.masterCardDialogRequested(group)
            }
        }
    }
}
