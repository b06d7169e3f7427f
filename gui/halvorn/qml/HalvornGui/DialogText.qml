// A text of a light dialog (16 px bold unless told otherwise).
import QtQuick 2.15
import QtQuick.Layouts 1.15
import qml.Theme 1.0

Text {
    font.pixelSize: 16
    font.bold: true
    color: Theme.blue2
    horizontalAlignment: Text.AlignHCenter
    // Long texts wrap within the widest dialog (600 less its margins).
    wrapMode: Text.WordWrap
    Layout.maximumWidth: 560
    // Centred in a dialog's column (a layout).
    Layout.alignment: Qt.AlignHCenter
}
