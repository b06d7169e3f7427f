// The ASIO channel ranges of the selected group: a modal dialog inset by
// four margins from the window's edges, with one AsioDeviceRect.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import qml.Theme 1.0
import qml.Components 1.0

Popup {
    id: dialog
    objectName: "channelsDialog"
    property var group: null
    property var brennick: null
    property int margin: 10
    readonly property alias deviceRect: deviceRect

    parent: Overlay.overlay
    x: 4 * margin
    y: 4 * margin
    width: parent ? parent.width - 8 * margin : 0
    height: parent ? parent.height - 8 * margin : 0
    modal: true
    focus: true
    padding: margin
    closePolicy: Popup.CloseOnEscape

    background: Rectangle {
        color: Theme.blue4
        border.color: Theme.white1
        border.width: 1
    }

    contentItem: ColumnLayout {
        spacing: dialog.margin

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 30
            Image {
                objectName: "channelsCloseIcon"
                anchors.right: parent.right
                width: 30
                height: 30
                sourceSize: Qt.size(60, 60)
                source: "qrc:/common/images/close-light.svg"
                MouseArea {
                    anchors.fill: parent
                    onClicked: dialog.close()
                }
            }
            Text {
                objectName: "channelsTitle"
                anchors.centerIn: parent
                text: "ASIO CHANNELS ALLOCATION"
                color: Theme.white1
                font.pixelSize: 12
                font.bold: true
            }
        }
        AsioDeviceRect {
            id: deviceRect
            group: dialog.group
            brennick: dialog.brennick
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
        }
        Item { Layout.fillHeight: true }
    }
}
