// The mouse wheel's scrolling of a view whose flickable is not dragged
// (interactive false takes the wheel away too): the wheel moves the
// content, held within its bounds. Place it over the flickable's content.
import QtQuick 2.15

MouseArea {
    property Flickable flickable
    property bool horizontal: false
    acceptedButtons: Qt.NoButton

    onWheel: {
        var step = wheel.angleDelta.y !== 0 ? wheel.angleDelta.y : wheel.angleDelta.x
        if (horizontal) {
            var maxX = Math.max(0, flickable.contentWidth - flickable.width)
            flickable.contentX = Math.max(0, Math.min(maxX, flickable.contentX - step))
        } else {
            var maxY = Math.max(0, flickable.contentHeight - flickable.height)
            flickable.contentY = Math.max(0, Math.min(maxY, flickable.contentY - step))
        }
    }
}
