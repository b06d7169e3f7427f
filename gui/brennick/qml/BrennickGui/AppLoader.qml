// The root window. For now it shows the card groups and the ASIO buffer
// size; the Brennick window with its settings replaces it.
import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Halvorn 1.0

ApplicationWindow {
    id: root
    objectName: "appLoader"
    width: 480
    height: 320
    visible: true
    title: "Brennick"
    color: "#1d2430"

    // Every group shares the same ASIO settings: the first one's are shown.
    property var settings: Halvorn.nbGroups > 0 ? Halvorn.group(0).brennick : null

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        Label {
            text: "Brennick " + version
            color: "#e8ecf2"
            font.pixelSize: 22
            font.bold: true
        }
        Label {
            objectName: "bufferSize"
            text: root.settings && root.settings.bufferSize >= 0
                  ? "ASIO buffer size: " + root.settings.bufferSizeList[root.settings.bufferSize] + " samples"
                  : "ASIO buffer size: none"
            color: "#9fb3c8"
            font.pixelSize: 16
        }
        Repeater {
            model: Halvorn.nbGroups
            delegate: Rectangle {
                Layout.fillWidth: true
                height: 36
                radius: 4
                color: "#2b3545"
                Label {
                    objectName: "groupName"
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    text: Halvorn.group(index).name
                    color: "#e8ecf2"
                    font.pixelSize: 15
                }
            }
        }
        Item { Layout.fillHeight: true }
    }
}
