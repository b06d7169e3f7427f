// The cards view: one column per card group in a grid of 4 columns and 2
// rows; a group of several cards takes both rows.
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
    signal firmwareDialogRequested(Card card)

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
            delegate: GroupColumn {
                objectName: "groupColumn"
                group: Halvorn.group(index)
                Layout.alignment: Qt.AlignTop | Qt.AlignLeft
                Layout.rowSpan: group && group.nbCards > 1 ? 2 : 1
                Layout.minimumHeight: (view.height - grid.rowSpacing) / 2
                onMasterCardDialogRequested: view.masterCardDialogRequested(group)
                onFirmwareDialogRequested: view.firmwareDialogRequested(card)
            }
        }
    }
}
