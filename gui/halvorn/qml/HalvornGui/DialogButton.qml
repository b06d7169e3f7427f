// A coloured button of a dialog with its white bold text.
import QtQuick 2.15
import QtQuick.Controls 2.15
import qml.Theme 1.0

Button {
    id: button
    property color color: Theme.green2
    implicitWidth: 120
    implicitHeight: 36
    contentItem: Text {
        text: button.text
        font.pixelSize: 14
        font.bold: true
        color: Theme.white1
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 4
        color: button.color
        opacity: button.down ? 0.7 : 1
    }
}
