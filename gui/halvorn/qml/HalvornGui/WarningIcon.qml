// The warning sign of the dialogs.
import QtQuick 2.15

Image {
    width: 80
    height: 72
    sourceSize: Qt.size(80, 72)
    source: "qrc:/images/warning.svg"
    // Centred in a dialog's column; false inside a row or grid.
    property bool centered: true
    anchors.horizontalCenter: centered && parent ? parent.horizontalCenter : undefined
}
