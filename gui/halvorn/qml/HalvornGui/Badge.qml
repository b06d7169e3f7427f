// A 70×20 badge ("MASTER", "SLAVE") with its tooltip; clickable only when
// it opens something.
import QtQuick 2.15
import QtQuick.Controls 2.15
import qml.Theme 1.0

Rectangle {
    id: badge
    width: 70
    height: 20
    radius: 4
    property alias text: label.text
    property string tooltip: ""
    property bool clickable: false
    signal clicked()

    Text {
        id: label
        anchors.centerIn: parent
        font.pixelSize: 12
        font.bold: true
        color: Theme.blue4
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: badge.clickable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: if (badge.clickable) badge.clicked()
    }
    ToolTip.visible: area.containsMouse && tooltip !== ""
    ToolTip.delay: 500
    ToolTip.text: tooltip
}
