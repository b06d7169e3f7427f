// The choice of a group's master card.
import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtQuick.Controls 2.15
import Halvorn 1.0
import qml.Theme 1.0
import qml.Components 1.0

SimpleDialog {
    id: dialog
    property CardsGroup group

    function openFor(g) {
        group = g
        selector.currentIndex = g ? Math.max(0, g.masterCardIndex()) : 0
        open()
    }

    DialogText { text: "MASTER CARD SELECTION"; font.pixelSize: 20 }
    DialogText {
        objectName: "masterCardText"
        text: "Please select a master card for group %1".arg(dialog.group ? dialog.group.name : "")
        font.bold: false
    }
    OstrelComboBox {
        id: selector
        objectName: "masterCardSelector"
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: 150
        Layout.preferredHeight: 40
        model: dialog.group ? dialog.group.cardsList : []
    }
    OstrelButton {
        objectName: "masterCardOk"
        Layout.alignment: Qt.AlignHCenter
        text: "OK"
        color: Theme.green1
        implicitWidth: 120
        onClicked: {
            if (dialog.group)
                dialog.group.setMasterCard(selector.currentIndex)
            dialog.close()
        }
    }
}
