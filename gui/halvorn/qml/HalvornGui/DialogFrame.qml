// The frame of the dialogs whose content is more than SimpleDialog's texts
// and buttons (a combo box, a file row, states): a modal light pop-up
// centred in the window, margin and spacing 20, with the close icon at the
// top right unless blocked.
import QtQuick 2.15
import QtQuick.Controls 2.15
import qml.Theme 1.0

Popup {
    id: frame
    property bool blocked: false
    property bool showHeader: true
    default property alias content: column.data
    signal cancel()

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    padding: 20
    closePolicy: blocked ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)
    onCancel: close()

    background: Rectangle {
        radius: 8
        color: Theme.white1
    }

    contentItem: Column {
        spacing: 20
        Item {
            visible: frame.showHeader
            width: parent.width
            height: 30
            Text {
                objectName: "closeIcon"
                anchors.right: parent.right
                width: 30
                height: 30
                text: "\u2715"
                font.pixelSize: 20
                color: Theme.blue2
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                MouseArea {
                    anchors.fill: parent
                    enabled: !frame.blocked
                    onClicked: frame.cancel()
                }
            }
        }
        Column {
            id: column
            spacing: 20
            anchors.horizontalCenter: parent.horizontalCenter
        }
    }
}
