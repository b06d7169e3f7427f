// The root window. For now it shows the detected cards only; the main
// window with its menus and views replaces it.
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
    title: "Halvorn"
    color: "#1d2430"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        Label {
            text: "Halvorn " + version
            color: "#e8ecf2"
            font.pixelSize: 22
            font.bold: true
        }
        Label {
            objectName: "cardCount"
            text: Halvorn.nbCards === 1 ? "1 card detected" : Halvorn.nbCards + " cards detected"
            color: "#9fb3c8"
            font.pixelSize: 16
        }
        Repeater {
            model: Halvorn.nbCards
            delegate: Rectangle {
                Layout.fillWidth: true
                height: 36
                radius: 4
                color: "#2b3545"
                Label {
                    objectName: "cardName"
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    text: Halvorn.card(index).name
                    color: "#e8ecf2"
                    font.pixelSize: 15
                }
            }
        }
        Item { Layout.fillHeight: true }
    }
}
