// A 20×20 icon on a strip's edge (split, merge) with its tooltip.
import QtQuick 2.15
import QtQuick.Controls 2.15

Image {
    id: icon
    property string tooltip: ""
    signal clicked()
    width: 20
    height: 20
    sourceSize: Qt.size(40, 40)
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: icon.clicked()
    }
    ToolTip.visible: area.containsMouse
    ToolTip.delay: 500
    ToolTip.text: tooltip
}
