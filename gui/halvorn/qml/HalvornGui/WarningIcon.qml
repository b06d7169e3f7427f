// The warning sign of the dialogs.
import QtQuick 2.15
import QtQuick.Layouts 1.15

Image {
    width: 80
    height: 72
    sourceSize: Qt.size(80, 72)
    source: "qrc:/common/images/warning.svg"
    // Centred in a dialog's column (a layout).
    Layout.alignment: Qt.AlignHCenter
}
