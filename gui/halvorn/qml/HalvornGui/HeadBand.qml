// The head band: "SAVE SESSION" and the session's name at the left, the
// current view's title in the centre.
import QtQuick 2.15
import QtQuick.Controls 2.15
import qml.Theme 1.0

Rectangle {
    id: band
    height: 60
    color: Theme.blue2

    property string title: ""
    // Saved: the button is gray and inert; unsaved: orange, it saves.
    property bool sessionSaved: true
    property string sessionName: ""
    signal saveClicked()

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        spacing: 20
        Button {
            id: saveButton
            objectName: "saveSessionButton"
            text: "SAVE SESSION"
            enabled: !band.sessionSaved
            onClicked: band.saveClicked()
            contentItem: Text {
                text: saveButton.text
                font.pixelSize: 14
                font.bold: true
                color: Theme.white1
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                objectName: "saveSessionBackground"
                implicitWidth: 140
                implicitHeight: 34
                radius: 4
                color: band.sessionSaved ? Theme.gray1 : Theme.orange1
            }
        }
        Text {
            objectName: "sessionName"
            anchors.verticalCenter: parent.verticalCenter
            text: band.sessionName
            font.pixelSize: 14
            color: Theme.white1
        }
    }

    Text {
        objectName: "viewTitle"
        anchors.centerIn: parent
        text: band.title.toUpperCase()
        font.pixelSize: 22
        font.bold: true
        color: Theme.white1
    }
}
