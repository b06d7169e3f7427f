// The group selector: "ACTIVE CARDS GROUP", the channels allocation button
// and one combo box entry per group (its card names). The selection is the
// window's: currentGroupIndex.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Halvorn 1.0
import qml.Theme 1.0
import qml.Components 1.0

Rectangle {
    id: rect
    objectName: "groupSelectionRect"
    color: Theme.blue2
    implicitHeight: layout.implicitHeight + 20

    readonly property alias currentGroupIndex: groupCombo.currentIndex
    signal channelsAllocationRequested()

    ColumnLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            Text {
                objectName: "groupTitle"
                text: "ACTIVE CARDS GROUP"
                color: Theme.white1
                font.pixelSize: 12
                font.bold: true
                Layout.fillWidth: true
            }
            OstrelButton {
                objectName: "channelsButton"
                text: "ASIO CHANNELS ALLOCATION"
                color: Theme.orange1
                enabled: Halvorn.nbGroups > 0
                onClicked: rect.channelsAllocationRequested()
            }
        }
        OstrelComboBox {
            id: groupCombo
            objectName: "groupCombo"
            Layout.fillWidth: true
            model: {
                var entries = []
                for (var i = 0; i < Halvorn.nbGroups; ++i)
                    entries.push(Halvorn.group(i).cardsList.join(" / "))
                return entries
            }
        }
    }
}
