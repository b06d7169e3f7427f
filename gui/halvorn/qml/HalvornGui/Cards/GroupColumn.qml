// One card group: the master card's panel, then each other card's panel
// below a connector.
import QtQuick 2.15
import Halvorn 1.0
import qml.Theme 1.0

Column {
    id: column
    property CardsGroup group
    signal masterCardDialogRequested()
    signal firmwareDialogRequested(Card card)

    // The master first, then the group's other cards in group order.
    readonly property var panelCards: {
        var list = []
        if (!group)
            return list
        var master = group.masterCard
        if (master)
            list.push(master)
        for (var i = 0; i < group.nbCards; ++i) {
            var c = group.card(i)
            if (c && c !== master)
                list.push(c)
        }
        return list
    }

    Component.onCompleted: if (group && !group.masterCard) column.masterCardDialogRequested()

    Repeater {
        model: column.panelCards
        delegate: Column {
            Rectangle {
                visible: index > 0
                anchors.horizontalCenter: parent.horizontalCenter
                width: 20
                height: visible ? 40 : 0
                color: Theme.blue2
            }
            CardInfo {
                card: modelData
                group: column.group
                onMasterCardDialogRequested: column.masterCardDialogRequested()
                onFirmwareDialogRequested: column.firmwareDialogRequested(card)
            }
        }
    }
}
